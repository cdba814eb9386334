/*
 * Converts between UTF-8 and code pages by way of single code points: iconv translates between a
 * code page and UTF-32LE, while DecodeUtf8 and AppendUtf8 handle the UTF-8 side. Code page 0 is
 * replaced by the process-wide ANSI code page at the start of each conversion, and UTF-8 as the
 * code page bypasses iconv and only repairs the text. Descriptors are cached per thread and reset
 * before they are handed out. Character sets, locale ids and language codes are looked up by
 * scanning fixed tables from the top, where the first matching row wins.
 */
#include "uVmCodePage.h"

#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "uVmApplication.h"
#include "uVmFormat.h"

namespace vm {

namespace {

// Shared by all threads, hence atomic. It never holds 0, because SetAnsiCodePage ignores that
// value, so Resolve always ends at a real page number.
std::atomic<uint32_t> theAnsiCodePage{1252};

// Row order matters, because some codes and ids occur twice and lookups stop at the first hit.
// "en" gives 0x0409 and not the Caribbean 0x2409, and 0x0409 gives "en" and not "en_us". "sr"
// gives the Cyrillic row, 0x0C1A.
const TVmLanguage kLanguages[] = {
    {"af", "Afrikaans", 0x0436},
    {"sq", "Albanian", 0x041C},
    {"ar_sa", "Arabic (Saudi Arabia)", 0x0401},
    {"ar_iq", "Arabic (Iraq)", 0x0801},
    {"ar_eg", "Arabic (Egypt)", 0x0C01},
    {"ar_ly", "Arabic (Libya)", 0x1001},
    {"ar_dz", "Arabic (Algeria)", 0x1401},
    {"ar_ma", "Arabic (Morocco)", 0x1801},
    {"ar_tn", "Arabic (Tunisia)", 0x1C01},
    {"ar_om", "Arabic (Oman)", 0x2001},
    {"ar_ye", "Arabic (Yemen)", 0x2401},
    {"ar_sy", "Arabic (Syria)", 0x2801},
    {"ar_jo", "Arabic (Jordan)", 0x2C01},
    {"ar_lb", "Arabic (Lebanon)", 0x3001},
    {"ar_kw", "Arabic (Kuwait)", 0x3401},
    {"ar_ae", "Arabic (U.A.E.)", 0x3801},
    {"ar_bh", "Arabic (Bahrain)", 0x3C01},
    {"ar_qa", "Arabic (Qatar)", 0x4001},
    {"eu", "Basque", 0x042D},
    {"bg", "Bulgarian", 0x0402},
    {"be", "Belarusian", 0x0423},
    {"ca", "Catalan", 0x0403},
    {"zh_tw", "Chinese (Taiwan)", 0x0404},
    {"zh_cn", "Chinese (PRC)", 0x0804},
    {"zh_hk", "Chinese (Hong Kong)", 0x0C04},
    {"zh_sg", "Chinese (Singapore)", 0x1004},
    {"hr", "Croatian", 0x101A},
    {"cs", "Czech", 0x0405},
    {"da", "Danish", 0x0406},
    {"nl", "Dutch (Standard)", 0x0413},
    {"nl_be", "Dutch (Belgian)", 0x0813},
    {"en", "English", 0x0409},
    {"en_us", "English (United States)", 0x0409},
    {"en-gb", "English (United Kingdom)", 0x0809},
    {"en_au", "English (Australian)", 0x0C09},
    {"en_ca", "English (Canadian)", 0x1009},
    {"en_nz", "English (New Zealand)", 0x1409},
    {"en_ie", "English (Ireland)", 0x1809},
    {"en_za", "English (South Africa)", 0x1C09},
    {"en_jm", "English (Jamaica)", 0x2009},
    {"en", "English (Caribbean)", 0x2409},
    {"en_bz", "English (Belize)", 0x2809},
    {"en_tt", "English (Trinidad)", 0x2C09},
    {"et", "Estonian", 0x0425},
    {"fo", "Faeroese", 0x0438},
    {"fa", "Farsi", 0x0429},
    {"fi", "Finnish", 0x040B},
    {"fr", "French (Standard)", 0x040C},
    {"fr_be", "French (Belgian)", 0x080C},
    {"fr_ca", "French (Canadian)", 0x0C0C},
    {"fr_ch", "French (Swiss)", 0x100C},
    {"fr_lu", "French (Luxembourg)", 0x140C},
    {"gd", "Gaelic (Scotland)", 0x043C},
    {"ga", "Gaelic (Ireland)", 0x083C},
    {"de", "German (Standard)", 0x0407},
    {"de_ch", "German (Swiss)", 0x0807},
    {"de_at", "German (Austrian)", 0x0C07},
    {"de_lu", "German (Luxembourg)", 0x1007},
    {"de_li", "German (Liechtenstein)", 0x1407},
    {"el", "Greek", 0x0408},
    {"he", "Hebrew", 0x040D},
    {"hi", "Hindi", 0x0439},
    {"hu", "Hungarian", 0x040E},
    {"is", "Icelandic", 0x040F},
    {"id", "Indonesian", 0x0421},
    {"it", "Italian (Standard)", 0x0410},
    {"it_ch", "Italian (Swiss)", 0x0810},
    {"ja", "Japanese", 0x0411},
    {"ko", "Korean", 0x0412},
    {"ko", "Korean (Johab)", 0x0812},
    {"lv", "Latvian", 0x0426},
    {"lt", "Lithuanian", 0x0427},
    {"mk", "Macedonian (FYROM)", 0x042F},
    {"ms", "Malaysian", 0x043E},
    {"mt", "Maltese", 0x043A},
    {"no", "Norwegian (Bokmal)", 0x0414},
    {"no", "Norwegian (Nynorsk)", 0x0814},
    {"pl", "Polish", 0x0415},
    {"pt_br", "Portuguese (Brazil)", 0x0416},
    {"pt", "Portuguese (Portugal)", 0x0816},
    {"rm", "Rhaeto-Romanic", 0x0417},
    {"ro", "Romanian", 0x0418},
    {"ro_mo", "Romanian (Moldavia)", 0x0818},
    {"ru", "Russian", 0x0419},
    {"ru_mo", "Russian (Moldavia)", 0x0819},
    {"sz", "Sami (Lappish)", 0x043B},
    {"sr", "Serbian (Cyrillic)", 0x0C1A},
    {"sr", "Serbian (Latin)", 0x081A},
    {"sk", "Slovak", 0x041B},
    {"sl", "Slovenian", 0x0424},
    {"sb", "Sorbian", 0x042E},
    {"es", "Spanish (Traditional Sort)", 0x040A},
    {"es_mx", "Spanish (Mexican)", 0x080A},
    {"es_gt", "Spanish (Guatemala)", 0x100A},
    {"es_cr", "Spanish (Costa Rica)", 0x140A},
    {"es_pa", "Spanish (Panama)", 0x180A},
    {"es_do", "Spanish (Dominican Republic)", 0x1C0A},
    {"es_ve", "Spanish (Venezuela)", 0x200A},
    {"es_co", "Spanish (Colombia)", 0x240A},
    {"es_pe", "Spanish (Peru)", 0x280A},
    {"es_ar", "Spanish (Argentina)", 0x2C0A},
    {"es_ec", "Spanish (Ecuador)", 0x300A},
    {"es_cl", "Spanish (Chile)", 0x340A},
    {"es_uy", "Spanish (Uruguay)", 0x380A},
    {"es_py", "Spanish (Paraguay)", 0x3C0A},
    {"es_bo", "Spanish (Bolivia)", 0x400A},
    {"es_sv", "Spanish (El Salvador)", 0x440A},
    {"es_hn", "Spanish (Honduras)", 0x480A},
    {"es_ni", "Spanish (Nicaragua)", 0x4C0A},
    {"es_pr", "Spanish (Puerto Rico)", 0x500A},
    {"sx", "Sutu", 0x0430},
    {"sv", "Swedish", 0x041D},
    {"sv_fi", "Swedish (Finland)", 0x081D},
    {"th", "Thai", 0x041E},
    {"ts", "Tsonga", 0x0431},
    {"tn", "Tswana", 0x0432},
    {"tr", "Turkish", 0x041F},
    {"uk", "Ukrainian", 0x0422},
    {"ur", "Urdu", 0x0420},
    {"ve", "Venda", 0x0433},
    {"vi", "Vietnamese", 0x042A},
    {"xh", "Xhosa", 0x0434},
    {"ji", "Yiddish", 0x043D},
    {"zu", "Zulu", 0x0435},
};

// Character sets and the code pages they pair with.
struct TCharsetPair {
  uint8_t Charset;
  uint32_t CodePage;
};
// No character set and no code page occurs twice, so a lookup in either direction has at most one
// answer. Keep it so when adding rows, or SetCharset and SetCodePage will stop mirroring each
// other. Character set 1, the initial value of a TVmCodePage, has no row.
const TCharsetPair kCharsets[] = {
    {0, 1252},   {2, 42},     {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},
    {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257},
    {204, 1251}, {222, 874},  {238, 1250}, {255, 437},
};

// The ANSI code page of a locale, from its primary (and for Chinese and Serbian, sub) language.
uint32_t LocaleCodePage(uint16_t aLangId) {
  // The low 10 bits are the primary language and the bits above them the sublanguage. 0x0804
  // splits into primary 0x04 and sub 2, which gives 936; 0x0C04 has sub 3 and gives 950.
  unsigned primary = aLangId & 0x3FF, sub = aLangId >> 10;
  switch (primary) {
    case 0x01: case 0x20: case 0x29: return 1256;
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: return 1251;
    case 0x04: return (sub == 2 || sub == 4) ? 936 : 950;
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24: return 1250;
    case 0x08: return 1253;
    case 0x0D: return 1255;
    case 0x11: return 932;
    case 0x12: return 949;
    // Croatian and Serbian share this primary language. Sub 3 is Serbian in Cyrillic (0x0C1A) and
    // needs 1251; the Latin-script ones take 1250.
    case 0x1A: return sub == 3 ? 1251 : 1250;
    case 0x1E: return 874;
    case 0x1F: return 1254;
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x2A: return 1258;
    // Languages without a case of their own, such as English, French and German, end up here.
    default: return 1252;
  }
}

// Called once per conversion, so a conversion keeps a single code page even if another thread
// changes the ANSI one meanwhile.
uint32_t Resolve(uint32_t aCodePage) { return aCodePage == CP_ACP ? theAnsiCodePage.load() : aCodePage; }

// Names the pages that iconv knows under something other than "CP" plus the number. CP_UTF8 does
// not get this far, since both conversions deal with it before asking for a descriptor.
std::string IconvName(uint32_t aCodePage) {
  switch (aCodePage) {
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 1200: return "UTF-16LE";
    case 10000: return "MACINTOSH";
    case 437: return "CP437";
    default: return "CP" + std::to_string(aCodePage);
  }
}

// One iconv descriptor per direction and code page, per thread.
struct TIconvCache {
  // A failed open is stored too, as iconv_t(-1), so an unknown code page is tried only once per
  // thread. Both the destructor and Get must therefore test for that value before using a handle.
  std::map<std::pair<uint32_t, bool>, iconv_t> Handles;
  // Runs when the owning thread ends, as the cache is thread_local.
  ~TIconvCache() {
    for (auto& [key, h] : Handles)
      if (h != reinterpret_cast<iconv_t>(-1)) iconv_close(h);
  }
  // aToUtf32: code page -> UTF-32LE; otherwise UTF-32LE -> code page.
  iconv_t Get(uint32_t aCodePage, bool aToUtf32) {
    auto key = std::make_pair(aCodePage, aToUtf32);
    auto it = Handles.find(key);
    if (it == Handles.end()) {
      std::string name = IconvName(aCodePage);
      // Naming the byte order explicitly fixes the layout that the callers build and take apart by
      // hand, and keeps a byte order mark out of the output.
      iconv_t h = aToUtf32 ? iconv_open("UTF-32LE", name.c_str()) : iconv_open(name.c_str(), "UTF-32LE");
      it = Handles.emplace(key, h).first;
    }
    // The null call returns the descriptor to its initial state, so nothing left over from an
    // earlier, possibly failed, conversion affects the next one.
    if (it->second != reinterpret_cast<iconv_t>(-1)) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }
};
// A descriptor carries conversion state and must not be used by two threads at once; one cache per
// thread avoids a lock.
thread_local TIconvCache theIconv;

void AppendUtf8(std::string& aOut, char32_t c) { TVmCodePage::AppendUtf8(aOut, c); }

char32_t NextUtf8(std::string_view s, size_t& aPos) { return TVmCodePage::NextUtf8(s, aPos); }

std::string_view UpToNul(std::string_view s) {
  size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Decodes and re-encodes each character, so malformed bytes come out as U+FFFD even when no change
// of code page is needed. NextUtf8 advances i, which is why the loop has no step of its own.
std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) AppendUtf8(out, NextUtf8(s, i));
  return out;
}

}  // namespace

// The rows are static, so the pointer stays valid for the whole run and is not the caller's to
// free.
const TVmLanguage* VmLanguages(size_t& aCount) {
  aCount = std::size(kLanguages);
  return kLanguages;
}

uint32_t TVmCodePage::AnsiCodePage() { return theAnsiCodePage.load(); }
// Storing 0 would make the ANSI page stand for itself, so it is ignored.
void TVmCodePage::SetAnsiCodePage(uint32_t aCodePage) {
  if (aCodePage != CP_ACP) theAnsiCodePage.store(aCodePage);
}

// 204 also sets code page 1251. A character set without a pair, such as 1, changes only theCharset
// and leaves the previous code page in force.
void TVmCodePage::SetCharset(uint8_t aCharset) {
  theCharset = aCharset;
  if (uint32_t cp = CharsetToCodePage(aCharset)) theCodePage = cp;
}

// The code page is stored even when no row pairs with it. After SetCodePage(65001), for example,
// theCharset still has its earlier value.
void TVmCodePage::SetCodePage(uint32_t aCodePage) {
  theCodePage = aCodePage;
  for (const TCharsetPair& p : kCharsets)
    if (p.CodePage == aCodePage) {
      theCharset = p.Charset;
      break;
    }
}

// 0x0419 has primary language 0x19, so it sets code page 1251 and, through the pair table,
// character set 204.
void TVmCodePage::SetLocale(uint16_t aLangId) { SetCodePage(LocaleCodePage(aLangId)); }

// Goes by way of the code page: 0x0411 gives 932, which gives 128. Every page LocaleCodePage
// returns has a row in kCharsets, so the final 1 would matter only if a page were added there
// without a pair.
uint8_t TVmCodePage::LocaleToCharset(uint16_t aLangId) {
  uint32_t cp = LocaleCodePage(aLangId);
  for (const TCharsetPair& p : kCharsets)
    if (p.CodePage == cp) return p.Charset;
  return 1;
}

// 0 can mean "no pair" because no row has code page 0.
uint32_t TVmCodePage::CharsetToCodePage(uint8_t aCharset) {
  for (const TCharsetPair& p : kCharsets)
    if (p.Charset == aCharset) return p.CodePage;
  return 0;
}

// While theCodePage is 0 the result follows the ANSI code page in force at the time of the call.
std::string TVmCodePage::WideStringToString(std::string_view aText) const {
  return WideStringToCodePage(aText, theCodePage);
}

std::string TVmCodePage::StringToWideString(std::string_view aBytes) const {
  return CodePageToUnicode(theCodePage, aBytes);
}

// Compares the whole id, so a sublanguage that has no row gives the empty text and does not fall
// back to its primary language.
std::string TVmCodePage::LCIDToLangCode(uint32_t aLCID) {
  for (const TVmLanguage& l : kLanguages)
    if (l.theLCID == aLCID) return l.theSymbol;
  return {};
}

std::string TVmCodePage::GetLangNameByLCID(uint32_t aLCID) {
  for (const TVmLanguage& l : kLanguages)
    if (l.theLCID == aLCID) return l.theName;
  return {};
}

// No row has the id 0, so 0 is unambiguous as "unknown code".
uint32_t TVmCodePage::LangCodeToLCID(std::string_view aLangCode) {
  for (const TVmLanguage& l : kLanguages)
    if (aLangCode == l.theSymbol) return l.theLCID;
  return 0;
}

std::string TVmCodePage::GetLangNameByLangCode(std::string_view aLangCode) {
  for (const TVmLanguage& l : kLanguages)
    if (aLangCode == l.theSymbol) return l.theName;
  return {};
}

// Converts one character per iconv call, so that a character the target lacks costs exactly one
// '?' and the rest of the text is unaffected. Malformed UTF-8 arrives as U+FFFD and takes the same
// path.
std::string TVmCodePage::WideStringToCodePage(std::string_view aText, uint32_t aCodePage) {
  aText = UpToNul(aText);
  uint32_t cp = Resolve(aCodePage);
  if (cp == CP_UTF8) return SanitizeUtf8(aText);
  if (aText.empty()) return {};
  iconv_t h = theIconv.Get(cp, false);
  if (h == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  char buf[16];
  for (size_t i = 0; i < aText.size();) {
    char32_t c = NextUtf8(aText, i);
    // The bytes are laid out low first by shifts, to match UTF-32LE whatever the machine's own
    // byte order. U+20AC becomes AC 20 00 00, and code page 1252 turns that into the single byte
    // 80.
    unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
    char* inp = reinterpret_cast<char*>(in);
    size_t inLeft = 4;
    char* outp = buf;
    size_t outLeft = sizeof buf;
    if (iconv(h, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
      // Clears any state the failed call left, because the same descriptor goes on to the next
      // character.
      iconv(h, nullptr, nullptr, nullptr, nullptr);
      out += '?';  // not in the target code page
      continue;
    }
    // The number of bytes produced varies: one in a single-byte page, often two in pages such as
    // 932.
    out.append(buf, outp - buf);
  }
  return out;
}

// Feeds the whole input to iconv and collects UTF-32LE in pieces of at most 64 characters. An
// empty input returns before a descriptor is sought, so it logs nothing even for an unknown page.
std::string TVmCodePage::CodePageToUnicode(uint32_t aCodePage, std::string_view aBytes) {
  aBytes = UpToNul(aBytes);
  uint32_t cp = Resolve(aCodePage);
  if (cp == CP_UTF8) return SanitizeUtf8(aBytes);
  if (aBytes.empty()) return {};
  iconv_t h = theIconv.Get(cp, true);
  if (h == reinterpret_cast<iconv_t>(-1)) {
    uint32_t error = static_cast<uint32_t>(errno);
    VmApp().Log().Error("TVmCodePage.CodePageToUnicode - Failed to convert with error 0x%.8x", error);
    return {};
  }
  std::string out;
  out.reserve(aBytes.size());
  // iconv's signature wants a non-const pointer, but it only moves the pointer and does not write
  // to the input.
  char* inp = const_cast<char*>(aBytes.data());
  size_t inLeft = aBytes.size();
  while (inLeft > 0) {
    char buf[256];
    char* outp = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(h, &inp, &inLeft, &outp, &outLeft);
    // Must come before the error check: iconv may have converted good characters ahead of the bad
    // one, and they belong before the replacement character.
    for (char* q = buf; q + 4 <= outp; q += 4) {
      // The step through unsigned char prevents sign extension, which would set the high bits for
      // bytes of 80 and above.
      auto u = [&](int k) { return static_cast<char32_t>(static_cast<unsigned char>(q[k])); };
      AppendUtf8(out, u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24));
    }
    // E2BIG only means that buf is full, so the loop goes round again with an empty one.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or incomplete sequence: one replacement character, one byte on.
      AppendUtf8(out, 0xFFFD);
      // iconv leaves inp at the start of the bad sequence. Stepping over one byte guarantees
      // progress, and the bytes after it get a fresh try. A lone lead byte at the end of 932 text
      // thus yields one U+FFFD and ends the loop.
      ++inp;
      --inLeft;
      iconv(h, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

// Goes through UTF-8, so losses add up: a byte invalid in the source becomes U+FFFD, and then '?'
// if the target has no such character.
std::string TVmCodePage::ToAnsiString(std::string_view aBytes, uint32_t aSourceCP, uint32_t aTargetCP) {
  return WideStringToCodePage(CodePageToUnicode(aSourceCP, aBytes), aTargetCP);
}

std::string TVmCodePage::UpperCase(std::string_view aText) {
  // Created once, on the first call, and kept for the life of the process. If the locale is
  // unavailable this is null, and only a to z are changed.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size();) {
    char32_t c = NextUtf8(aText, i);
    if (c < 0x80)
      c = (c >= 'a' && c <= 'z') ? c - 32 : c;
    else if (utf8)
      c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string TVmCodePage::Utf8ToUtf16(std::string_view aText) {
  std::u16string out;
  // The byte count is an upper bound for the UTF-16 units: one to three bytes give one unit, and
  // four give two.
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size();) {
    char32_t c = NextUtf8(aText, i);
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600. Its top ten bits, 0x3D, give D83D and its low ten bits,
      // 0x200, give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string TVmCodePage::Utf16ToUtf8(std::u16string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    char32_t c = aText[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 && aText[i + 1] <= 0xDFFF) {
      // The inverse of the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra step of i passes the low half, which would otherwise be taken for a
      // lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (aText[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Replacing the unencodable values first means that the branches below see only valid code points,
// so the output is always well-formed. U+20AC takes the three-byte branch and gives E2 82 AC.
void TVmCodePage::AppendUtf8(std::string& aOut, char32_t aCode) {
  // Surrogates and values past U+10FFFF have no UTF-8 form.
  if ((aCode >= 0xD800 && aCode <= 0xDFFF) || aCode > 0x10FFFF) aCode = 0xFFFD;
  if (aCode < 0x80) {
    aOut += static_cast<char>(aCode);
  } else if (aCode < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCode >> 6));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else if (aCode < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCode >> 12));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCode >> 18));
    aOut += static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  }
}

namespace {

// Decodes one character and moves aPos by at least one byte, so loops built on it end. aPos must
// be below aText.size(), because the lead byte is read unchecked. aValid is needed besides the
// result because U+FFFD may also stand correctly encoded in the text, as EF BF BD.
char32_t DecodeUtf8(std::string_view aText, size_t& aPos, bool& aValid) {
  aValid = true;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(aText[i]); };
  const unsigned char c = byte(aPos);
  if (c < 0x80) {
    ++aPos;
    return c;
  }
  // The well-formed sequences: the lead byte fixes the length and the range of the
  // second byte (which rules out overlong forms, surrogates and values past
  // U+10FFFF); every further byte is 80..BF.
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  if (len == 0) {  // 80..C1 and F5..FF never start a character
    ++aPos;
    aValid = false;
    return 0xFFFD;
  }
  // The shift leaves just the payload bits of the lead byte: mask 1F for length 2, 0F for 3 and 07
  // for 4.
  char32_t code = c & (0x7F >> len);
  size_t i = 1;
  for (; i < len && aPos + i < aText.size(); ++i) {
    const unsigned char cc = byte(aPos + i);
    // The offending byte is not consumed, so it is decoded on its own next. E2 82 41 gives one
    // U+FFFD and then 'A'.
    if (cc < lo || cc > hi) break;
    code = (code << 6) | (cc & 0x3F);
    // The narrowed range concerns the second byte alone; from the third on, the full range applies
    // again.
    lo = 0x80;
    hi = 0xBF;
  }
  aPos += i;
  // A sequence cut short is one replacement character for the bytes that began it.
  aValid = i == len;
  return aValid ? code : 0xFFFD;
}

}  // namespace

char32_t TVmCodePage::NextUtf8(std::string_view aText, size_t& aPos) {
  bool valid;
  return DecodeUtf8(aText, aPos, valid);
}

// Decodes from a copy of the position, so the distance moved is the length. As with NextUtf8, aPos
// must be inside the text.
size_t TVmCodePage::Utf8SequenceLength(std::string_view aText, size_t aPos) {
  bool valid = true;
  size_t end = aPos;
  DecodeUtf8(aText, end, valid);
  return valid ? end - aPos : 0;
}

// Stops at the first malformed sequence. An empty text counts as valid.
bool TVmCodePage::IsValidUtf8(std::string_view aText) {
  bool valid = true;
  for (size_t i = 0; i < aText.size() && valid;) DecodeUtf8(aText, i, valid);
  return valid;
}

}  // namespace vm

