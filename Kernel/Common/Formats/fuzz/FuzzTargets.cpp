#include "FuzzTargets.h"

#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "uQvInputFile.h"
#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"
#include "uQvSettingsReader.h"
#include "uQvJsonWriter.h"
#include "uTask.h"
#include "uTryConfig.h"

namespace qv::fuzz {

namespace {

[[noreturn]] void Broken(const char* aWhat, const std::string& aText) {
  std::fprintf(stderr, "fuzz: %s: %s\n", aWhat, EscapeForLog(aText.substr(0, 400)).c_str());
  std::abort();
}

// Prints aValue in both modes; each text must parse back and print the same again.
void RoundTrip(const TJsonValue& aValue) {
  for (TJsonEscaping mode : {TJsonEscaping::jeRawUtf8, TJsonEscaping::jeAsciiEscaped}) {
    const std::string text = PrintJson(aValue, mode);
    TJsonValuePtr back;
    try {
      back = ParseJson(text);
    } catch (const EJsonParseError& e) {
      Broken("printed text does not parse", text + " / " + e.Message());
    }
    if (PrintJson(*back, mode) != text) Broken("printed text reads back differently", text);
  }
}

class TFuzzSettings final : public TSettingsBase {
 public:
  TFuzzSettings() = default;
  TFuzzSettings(const TFuzzSettings& aOther) : TSettingsBase(aOther) {}
  std::unique_ptr<TSettingsBase> Clone() const override { return std::make_unique<TFuzzSettings>(*this); }
  void ReadGlobalConfig() override {}
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs& aTryConfigs) override { aTryConfigs.Add("Default"); }
};

// Warnings of the readers are expected for most inputs: keep them off the output.
struct TQuiet {
  TJsonWarningSink Old = SetJsonWarningSink([](const std::string&) {});
  ~TQuiet() { SetJsonWarningSink(Old); }
};

}  // namespace

void JsonDocumentOne(const uint8_t* aData, std::size_t aSize) {
  const std::string_view bytes(reinterpret_cast<const char*>(aData), aSize);
  std::string plain;  // the document printed, or the error
  try {
    const TJsonValuePtr doc = ParseJson(bytes);
    RoundTrip(*doc);
    plain = PrintJson(*doc);
  } catch (const EJsonParseError& e) {
    // not JSON: refused, as it should be
    plain = e.Message();
  }
  // Under a charge (long strings are read past the parser) the same document, or a
  // failure at the same offset.
  std::string charged;
  try {
    charged = PrintJson(*ParseJson(bytes, [](std::size_t, std::size_t) { return true; }));
  } catch (const EJsonParseError& e) {
    charged = e.Message();
  }
  if (charged.substr(0, charged.find(':')) != plain.substr(0, plain.find(':')))
    Broken("a charged parse reads differently", charged.substr(0, 200) + " / " + plain.substr(0, 200));
  TJsonValuePtr wrapper = TJsonValue::CreateObject();
  wrapper->Add(std::string(bytes), TJsonValue::CreateString(std::string(bytes)));
  RoundTrip(*wrapper);
}

void LoadersOne(const uint8_t* aData, std::size_t aSize) {
  const TQuiet quiet;
  TTryConfig::SetCpuBenchmarkMs(300);
  TJsonValuePtr doc;
  try {
    doc = ParseJson(std::string_view(reinterpret_cast<const char*>(aData), aSize));
  } catch (const EJsonParseError&) {
    return;
  }
  TQvInputStores stores = TQvInputStores::Create();
  try {
    stores.Load(*doc);
  } catch (const vm::Exception&) {
    // refused with a message: what was loaded before stays and must clear cleanly
  }
  // No more pieces than a run lays out: more is refused while reading.
  int64_t pieces = 0;
  for (const IFormatPtr& p : stores.Formats->Items()) pieces += p->GetQuantity();
  if (pieces > TTask::kMaxPhysicalItems) Broken("more pieces loaded than a run lays out", std::to_string(pieces));
  // What was loaded goes out to a document and reads back.
  TJsonValuePtr out = TJsonValue::CreateObject();
  for (const IFormatPtr& p : stores.Formats->Items()) {
    TQvJsonWriter::AddSetting(*out, "id", p->GetId());
    TQvJsonWriter::AddSetting(*out, "identifier", p->GetIdentifier());
    TQvJsonWriter::AddLength(*out, "length", luInches, p->GetLength());
    TQvJsonWriter::AddSetting(*out, "weight", p->GetWeight());
  }
  RoundTrip(*out);
  stores.Clear();
  for (TConfigParts scope : {kEngineConfigScope, TConfigParts{cpConfig, cpPaths, cpProfiles, cpInternals}}) {
    TFuzzSettings settings;
    settings.InitDefaults();
    try {
      TQvSettingsReader::Load(*doc, settings, scope);
    } catch (const vm::Exception&) {
    }
    TJsonValuePtr profiles = TJsonValue::CreateObject();
    for (int i = 0; i < settings.GetTryConfigs().Count(); ++i) {
      const TTryConfig& p = *settings.GetTryConfigs().GetItem(i);
      // Every value read is one the search can count with: the profile's key (which
      // counts the switch threshold in milliseconds) is made without a failure.
      try {
        p.GetKey();
      } catch (const vm::Exception& e) {
        Broken("a profile read that the search cannot count with", e.Message());
      }
      TQvJsonWriter::AddSetting(*profiles, "name", p.GetName());
      TQvJsonWriter::AddTime(*profiles, "switch", tuMinutes, p.GetDynMethodSwitch());
      TQvJsonWriter::AddTime(*profiles, "maxTime", tuDefault, p.GetMaxTime());
    }
    RoundTrip(*profiles);
  }
}

}  // namespace qv::fuzz
