/*
 * Loads the edge bands of a JSON document's "veneers" list and lists the member names it reads.
 * For each element it creates a band, sets the members that are present and hands the band to
 * AddLoaded.
 */
#include "uBandsJson.h"

#include "uQvJsonChecked.h"
#include "uQvReaderMembers.h"

namespace qv {

namespace {

// Every member of an edge band the loader reads.
constexpr std::string_view kBandKeys[] = {"id", "title", "width", "maxMaterialThickness", "thickness", "surplus"};

}  // namespace

void TBandsJson::Load(const TJsonValue& aData, bool aTriggerCb) {
  const TDefaultUnits units = ReadDocumentUnits(aData);
  ForEachElement(aData, "veneers", [&](const TJsonValue& j, const std::string&) {
    WarnUnreadMembers(j, {kBandKeys});
    IBandPtr band = CreateBand();
    int64_t id = 0;
    const bool fileId = TQvCheckedReader::Int64(j, "id", id);
    // A band without a readable id keeps the one CreateBand gave it.
    if (fileId) band->SetId(id);
    std::string title;
    if (TQvCheckedReader::Text(j, "title", title)) band->SetTitle(title);
    uint32_t length = 0;
    if (ReadUnsignedLength(j, "width", units.Length, length)) band->SetWidth(length);
    if (ReadUnsignedLength(j, "maxMaterialThickness", units.Length, length)) band->SetMaxMaterialThickness(length);
    // Thickness alone is rounded up; the other lengths use the reader's default rounding.
    if (ReadUnsignedLength(j, "thickness", units.Length, length, TLengthRounding::Up)) band->SetThickness(length);
    if (ReadUnsignedLength(j, "surplus", units.Length, length)) band->SetSurplus(length);
    AddLoaded(band, aTriggerCb, fileId);
  });
}

TReaderKeys BandMemberKeys() { return kBandKeys; }

}  // namespace qv
