// DAT readers: Logiqx XML through expat, ClrMamePro's bracketed text through a small tokenizer.
#include "library/dat_file.h"

#include <expat.h>

#include "persist/file_io.h"
#include "persist/image_file.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace kaplor {

namespace {

// A CRC attribute or token: exactly the hexadecimal digits of a 32-bit number (1 to 8 digits).
bool parseCrc(const std::string& text, uint32_t& crc) {
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    crc = v;
    return true;
}

struct Game {
    std::string name;
    std::string description;
    std::vector<uint32_t> crcs;
};

void addGame(const Game& g, DatTitles& out) {
    const std::string& title = g.description.empty() ? g.name : g.description;
    if (title.empty()) return;
    for (uint32_t crc : g.crcs)
        out.byCrc.emplace(crc, title);
}

// --- Logiqx XML: <game name=".."><description>..</description><rom crc=".."/></game> ---------
struct XmlState {
    DatTitles* out;
    bool inGame = false;
    bool inDescription = false;
    Game game;
};

bool isGameElement(const XML_Char* name) {
    const std::string n = name;
    return n == "game" || n == "machine";
}

void XMLCALL xmlStart(void* user, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<XmlState*>(user);
    const std::string element = name;
    if (isGameElement(name)) {
        s->inGame = true;
        s->game = Game{};
        for (int i = 0; attrs[i]; i += 2)
            if (std::string(attrs[i]) == "name") s->game.name = attrs[i + 1];
    } else if (s->inGame && element == "description") {
        s->inDescription = true;
        s->game.description.clear();
    } else if (s->inGame && element == "rom") {
        for (int i = 0; attrs[i]; i += 2) {
            uint32_t crc;
            if (std::string(attrs[i]) == "crc" && parseCrc(attrs[i + 1], crc)) s->game.crcs.push_back(crc);
        }
    }
}

void XMLCALL xmlEnd(void* user, const XML_Char* name) {
    auto* s = static_cast<XmlState*>(user);
    if (isGameElement(name) && s->inGame) {
        addGame(s->game, *s->out);
        s->inGame = false;
    } else if (std::string(name) == "description") {
        s->inDescription = false;
    }
}

void XMLCALL xmlText(void* user, const XML_Char* text, int len) {
    auto* s = static_cast<XmlState*>(user);
    if (s->inDescription) s->game.description.append(text, static_cast<size_t>(len));
}

bool parseXml(const std::string& text, DatTitles& out) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) {
        out.error = "out of memory";
        return false;
    }
    XmlState state{&out};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), xmlStart, xmlEnd);
    XML_SetCharacterDataHandler(parser.get(), xmlText);
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR) {
        out.error = std::string("XML error at line ") +
                    std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                    XML_ErrorString(XML_GetErrorCode(parser.get()));
        return false;
    }
    return true;
}

// --- ClrMamePro: game ( name "..." description "..." rom ( name "..." size N crc HEX ) ) --------
struct Tokens {
    const std::string& text;
    size_t pos = 0;
    int line = 1;

    // Next token: "(" or ")" or a word or a quoted string (quotes removed). False at the end.
    bool next(std::string& token, bool& quoted) {
        while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= ' ') {
            if (text[pos] == '\n') ++line;
            ++pos;
        }
        if (pos >= text.size()) return false;
        quoted = false;
        const char c = text[pos];
        if (c == '(' || c == ')') {
            token.assign(1, c);
            ++pos;
            return true;
        }
        if (c == '"') {
            const size_t end = text.find('"', pos + 1);
            if (end == std::string::npos) {
                token.clear();
                pos = text.size();
                return false;
            }
            token = text.substr(pos + 1, end - pos - 1);
            pos = end + 1;
            quoted = true;
            return true;
        }
        const size_t start = pos;
        while (pos < text.size() && static_cast<unsigned char>(text[pos]) > ' ' && text[pos] != '(' &&
               text[pos] != ')')
            ++pos;
        token = text.substr(start, pos - start);
        return true;
    }
};

// Reads the pairs of one "( ... )" block after its opening bracket. Nested blocks are handed to
// onBlock (with the key before them); plain pairs to onPair. False on a bracket mismatch.
template <class Pair, class Block> bool readBlock(Tokens& t, Pair onPair, Block onBlock) {
    std::string key, value;
    bool quoted;
    while (t.next(key, quoted)) {
        if (key == ")" && !quoted) return true;
        if (!t.next(value, quoted)) return false;
        if (value == "(" && !quoted) {
            if (!onBlock(key)) return false;
        } else {
            onPair(key, value);
        }
    }
    return false;
}

bool skipBlock(Tokens& t) {
    return readBlock(
        t, [](const std::string&, const std::string&) {}, [&t](const std::string&) { return skipBlock(t); });
}

bool parseClrMamePro(const std::string& text, DatTitles& out) {
    Tokens t{text};
    std::string word, bracket;
    bool quoted;
    while (t.next(word, quoted)) {
        if (!t.next(bracket, quoted) || bracket != "(") {
            out.error = "ClrMamePro syntax error at line " + std::to_string(t.line);
            return false;
        }
        bool ok;
        if (word == "game" || word == "machine" || word == "resource") {
            Game g;
            ok = readBlock(
                t,
                [&g](const std::string& k, const std::string& v) {
                    if (k == "name")
                        g.name = v;
                    else if (k == "description")
                        g.description = v;
                },
                [&t, &g](const std::string& k) {
                    if (k != "rom") return skipBlock(t);
                    return readBlock(
                        t,
                        [&g](const std::string& rk, const std::string& rv) {
                            uint32_t crc;
                            if (rk == "crc" && parseCrc(rv, crc)) g.crcs.push_back(crc);
                        },
                        [&t](const std::string&) { return skipBlock(t); });
                });
            if (ok) addGame(g, out);
        } else {
            ok = skipBlock(t);
        }
        if (!ok) {
            out.error = "ClrMamePro syntax error (unbalanced brackets) near line " + std::to_string(t.line);
            return false;
        }
    }
    return true;
}

} // namespace

bool parseDatText(const std::string& text, DatTitles& out) {
    out.byCrc.clear();
    out.error.clear();
    size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    // A UTF-8 byte order mark may precede an XML declaration.
    if (text.compare(first, 3, "\xEF\xBB\xBF") == 0) first += 3;
    if (first < text.size() && text[first] == '<') return parseXml(text, out);
    return parseClrMamePro(text, out);
}

bool readDatTitles(const std::string& path, DatTitles& out) {
    constexpr size_t kMaxDatBytes = 512u << 20;
    std::vector<uint8_t> bytes;
    bool truncated = false;
    if (!readFileLimited(path, kMaxDatBytes, bytes, &truncated)) {
        out.error = "cannot read";
        return false;
    }
    if (truncated) {
        out.error = "larger than 512 MB";
        return false;
    }
    return parseDatText(std::string(bytes.begin(), bytes.end()), out);
}

namespace {

// A title as the database file can hold it: '%', CR, LF and NUL become blanks, and the record's
// line is kept within what the reader accepts.
void setTitle(ROMDATABASE& record, const std::string& title) {
    record.EngName = title;
    for (char& c : record.EngName)
        if (c == '%' || c == '\r' || c == '\n' || c == '\0') c = ' ';
    while (!record.EngName.empty() && !recordFitsRomFile(record, RomFileLayout::Database))
        record.EngName.pop_back();
}

ROMDATABASE recordOf(const RomImage& image) {
    ROMDATABASE r;
    r.Crc = image.crc;
    r.Mapper = image.mapper;
    r.Mirror = image.mirroring;
    r.PRGnum = image.prgCount;
    r.CHRnum = image.chrCount;
    r.IsSave = image.hasBattery;
    r.Trainer = image.hasTrainer;
    r.IsFour = image.fourScreen;
    r.RomType = image.kind;
    return r;
}

} // namespace

DatImportResult importDat(const DatTitles& dat, const std::vector<std::string>& imagePaths,
                          std::vector<ROMDATABASE>& database,
                          const std::function<bool(size_t done, size_t total)>& progress) {
    DatImportResult result;
    // One record per CRC, the first of the database's order, as the lookup finds it.
    std::stable_sort(database.begin(), database.end(),
                     [](const ROMDATABASE& a, const ROMDATABASE& b) { return a.Crc < b.Crc; });
    database.erase(std::unique(database.begin(), database.end(),
                               [](const ROMDATABASE& a, const ROMDATABASE& b) { return a.Crc == b.Crc; }),
                   database.end());
    std::map<uint32_t, ROMDATABASE> records;
    for (ROMDATABASE& r : database)
        records.emplace(r.Crc, std::move(r));
    database.clear();

    const size_t total = imagePaths.size();
    std::vector<uint8_t> bytes;
    std::set<uint32_t> titled;
    for (size_t i = 0; i < total; ++i) {
        if (progress && !progress(i, total)) {
            result.cancelled = true;
            break;
        }
        const std::string& path = imagePaths[i];
        std::string why;
        if (!readImageFile(path, bytes, &why)) {
            result.skipped.push_back(path + ": " + why);
            continue;
        }
        RomImage image;
        describeImageBytes(image, path, bytes.data(), bytes.size());
        if (image.kind != kImageCartridge && image.kind != kImageDisk) {
            result.skipped.push_back(path + ": not a cartridge or disk image");
            continue;
        }
        ++result.images;
        // Some DATs list the whole file, those of this console the bytes after the header.
        auto hit = dat.byCrc.find(crc32Of(bytes.data(), bytes.size()));
        if (hit == dat.byCrc.end()) {
            hit = dat.byCrc.find(image.crc);
            if (hit != dat.byCrc.end()) ++result.matchedWithoutHeader;
        }
        auto record = records.find(image.crc);
        if (hit != dat.byCrc.end()) {
            ++result.matched;
            titled.insert(image.crc);
            if (record == records.end()) {
                ROMDATABASE r = recordOf(image);
                setTitle(r, hit->second);
                records.emplace(r.Crc, std::move(r));
                ++result.added;
            } else {
                const std::string before = record->second.EngName;
                setTitle(record->second, hit->second);
                if (record->second.EngName != before) ++result.renamed;
            }
        } else {
            result.unmatched.push_back(path);
            if (record == records.end()) {
                ROMDATABASE r = recordOf(image);
                setTitle(r, romBaseNameOf(path));
                records.emplace(r.Crc, std::move(r));
                ++result.added;
            }
        }
    }
    result.titledRecords = titled.size();
    if (progress && !result.cancelled) progress(total, total);
    database.reserve(records.size());
    for (auto& [crc, r] : records)
        database.push_back(std::move(r));
    return result;
}

} // namespace kaplor
