#include "common/json_read.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

// The four blanks JSON allows; std::isspace would also take form feed and vertical tab and depends
// on the locale.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that, touching a word or number, make it part of a longer token. "NaNs" or "1NaN" is
// thus left as it stands for the reader to refuse.
bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '+' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a \uXXXX escape starting at s[pos], or -1 when there is none.
long escape_unit_at(std::string_view s, std::size_t pos) {
    // The length test comes first, so callers may pass a position past the end, as they do when
    // they look for a second escape 6 characters on.
    if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = pos + 2; k < pos + 6; ++k) {
        const int d = hex_digit(s[k]);
        if (d < 0) return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

// The -1 of escape_unit_at falls in neither surrogate range, so its result can be passed to these
// two tests unchecked.
bool is_high_surrogate(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, the whole of `t`.
bool is_json_number(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        return i - from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    // A leading zero ends the integer part: for "012" i stops at 1, no fraction or exponent
    // follows, and the final length test refuses the token.
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == t.size();
}

// What the nlohmann reader cannot read the way Python's json module does is rewritten
// before it sees the text, keeping every position: the words NaN, Infinity and -Infinity
// and numbers beyond the range of a double become string stand-ins of the same length, and
// texts with lone surrogate escapes get a harmless escape in their place and are decoded
// here. Both are remembered by the ordinal of the string token (keys included).
struct Prepared {
    std::string text;
    std::unordered_map<std::size_t, double> numbers;
    // Keyed like `numbers`, but for strings holding a lone surrogate: the whole body between the
    // quotes, still escaped.
    std::unordered_map<std::size_t, std::string_view> own_texts;  // bodies in the source
    std::size_t too_deep_at = std::string::npos;  // offset of the first over-deep opening
};

Prepared prepare(std::string_view source) {
    struct Word {
        std::string_view word;
        double value;
    };
    static const Word kWords[] = {{"-Infinity", -kInf}, {"Infinity", kInf}, {"NaN", kNaN}};
    Prepared out{std::string(source), {}, {}, std::string::npos};
    std::string& s = out.text;
    std::size_t ordinal = 0;
    int depth = 0;
    // A bare word or number before a colon stands where a key belongs. Turned into a string it
    // would make {NaN: 1} acceptable, so it is left for the reader to refuse.
    auto followed_by_colon = [&](std::size_t pos) {
        while (pos < s.size() && is_json_space(s[pos])) ++pos;
        return pos < s.size() && s[pos] == ':';
    };
    auto stand_in = [&](std::size_t begin, std::size_t length, double value) {
        s[begin] = '"';
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(begin + 1),
                  s.begin() + static_cast<std::ptrdiff_t>(begin + length - 1), '0');
        s[begin + length - 1] = '"';
        out.numbers.emplace(ordinal++, value);
    };
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"') {
            bool lone = false;
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != '"') {
                if (s[j] != '\\') {
                    ++j;
                    continue;
                }
                // Escapes are looked up in the source, not in the copy being rewritten; offsets
                // agree because replacements keep the length.
                const long unit = escape_unit_at(source, j);
                if (unit < 0) {
                    j += 2;
                } else if (is_high_surrogate(unit) &&
                           is_low_surrogate(escape_unit_at(source, j + 6))) {
                    j += 12;
                } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
                    // nlohmann refuses a lone surrogate, so it sees an escaped space instead. The
                    // six characters replace six, and scanning goes on behind them, so a valid
                    // pair that follows a lone high surrogate is still recognised.
                    s.replace(j, 6, "\\u0020");
                    lone = true;
                    j += 6;
                } else {
                    j += 6;
                }
            }
            // An unterminated string is not recorded, as the reader will refuse the text before
            // asking for it.
            if (lone && j < s.size())
                out.own_texts.emplace(ordinal, source.substr(i + 1, j - i - 1));
            ++ordinal;
            i = j + 1;
            continue;
        }
        if (c == '[' || c == '{') {
            // Nothing is thrown here: a syntax fault earlier in the text should be reported first,
            // so the offset is kept until DomBuilder reaches that depth.
            if (++depth > MAX_JSON_DEPTH && out.too_deep_at == std::string::npos)
                out.too_deep_at = i;
            ++i;
            continue;
        }
        if (c == ']' || c == '}') {
            // A surplus closing bracket must not push the depth below zero; the reader refuses it
            // later.
            if (depth > 0) --depth;
            ++i;
            continue;
        }
        const bool glued_before = i > 0 && is_word_char(s[i - 1]);
        bool replaced = false;
        for (const auto& w : kWords) {
            if (s.compare(i, w.word.size(), w.word) != 0) continue;
            const std::size_t end = i + w.word.size();
            if (glued_before || (end < s.size() && is_word_char(s[end])) || followed_by_colon(end))
                break;
            stand_in(i, w.word.size(), w.value);
            i = end;
            replaced = true;
            break;
        }
        if (replaced) continue;
        if ((c == '-' || is_digit(c)) && !glued_before) {
            std::size_t end = i;
            // Takes the longest run of number-like characters, valid or not, so that "1-2" is
            // judged as one token and its tail is not taken for a number of its own.
            while (end < s.size() && (is_digit(s[end]) || s[end] == '-' || s[end] == '+' ||
                                      s[end] == '.' || s[end] == 'e' || s[end] == 'E'))
                ++end;
            const std::string_view token(s.data() + i, end - i);
            // Only an exponent or more than 308 digits can leave the range of a double.
            const bool may_overflow = token.find_first_of("eE") != std::string_view::npos ||
                                      token.size() > 308;
            if (may_overflow && is_json_number(token) && !followed_by_colon(end)) {
                const double value = parse_float(token);
                // Finite values stay as written and are converted by the reader. The value is
                // computed before stand_in overwrites the characters that `token` views.
                if (std::isinf(value)) stand_in(i, token.size(), value);
            }
            i = end;
            continue;
        }
        ++i;
    }
    return out;
}

// Surrogates are not refused here: 0xD800 takes the three-byte branch and gives ED A0 80, which
// decode_text relies on.
void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text of a string token the reader has accepted. A lone surrogate keeps its code
// point in the three-byte form UTF-8 would give it, so writing it back gives its escape.
std::string decode_text(std::string_view body) {
    std::string out;
    // Decoding never lengthens the text: an escape of 6 characters gives at most 3 bytes, a pair
    // of 12 gives 4.
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i++];
            continue;
        }
        const char e = body[i + 1];
        if (e != 'u') {
            // The two strings are matched by index: 'n' is at 5 in kFrom, and kTo[5] is the line
            // feed.
            static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
            const std::size_t k = kFrom.find(e);
            out += k == std::string_view::npos ? e : kTo[k];
            i += 2;
            continue;
        }
        const long unit = escape_unit_at(body, i);
        if (unit < 0) {
            out += body[i++];
            continue;
        }
        const long next = escape_unit_at(body, i + 6);
        if (is_high_surrogate(unit) && is_low_surrogate(next)) {
            append_utf8(out, 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                                 (static_cast<unsigned long>(next) - 0xDC00));
            i += 12;
        } else {
            append_utf8(out, static_cast<unsigned long>(unit));
            i += 6;
        }
    }
    return out;
}

// 1-based line and column of a byte offset, as the reader's messages give them.
std::string place_of(std::string_view text, std::size_t offset) {
    // The offset must not exceed the text's size. Columns count bytes, so a two-byte character
    // moves the column by 2.
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

std::string reader_message(const std::string& what) {
    // nlohmann prefixes "[json.exception.parse_error.101] "; the rest names fault and place.
    const auto close = what.find("] ");
    return close == std::string::npos ? what : what.substr(close + 2);
}

// Builds the document without holding pointers into it: each open array or object is a
// frame of its own, and an object's members are collected first and stored once, so that no
// member is ever copied while its object grows (the ordered map copies on growth).
class DomBuilder {
  public:
    explicit DomBuilder(const Prepared& prepared, std::string_view source)
        : prepared_(prepared), source_(source) {}

    Json result;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) {
        const std::size_t ordinal = strings_++;
        if (const auto it = prepared_.numbers.find(ordinal); it != prepared_.numbers.end())
            return put(Json(it->second));
        return put(Json(own_text(ordinal, v)));
    }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(true); }
    bool key(std::string& k) {
        frames_.back().key = own_text(strings_++, k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    // Throwing leaves sax_parse at once, so a fault never shows as a false return that the caller
    // would have to test.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw ValueError(reader_message(e.what()));
    }

  private:
    // An open container: `array` fills when it is an array, `members` when it is an object, and
    // `key` holds the name waiting for its value.
    struct Frame {
        bool is_object = false;
        Json array = Json::array();
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
    };

    std::string own_text(std::size_t ordinal, std::string& decoded) const {
        const auto it = prepared_.own_texts.find(ordinal);
        return it == prepared_.own_texts.end() ? std::move(decoded) : decode_text(it->second);
    }

    // Takes finished values, scalars and closed containers alike, to the innermost open frame, or
    // to `result` when none is open. The key is moved out, and the next key() call sets it again
    // before another member arrives.
    bool put(Json value) {
        if (frames_.empty()) {
            result = std::move(value);
        } else if (Frame& f = frames_.back(); f.is_object) {
            f.members.emplace_back(std::move(f.key), std::move(value));
        } else {
            f.array.push_back(std::move(value));
        }
        return true;
    }
    bool open(bool is_object) {
        // Tested before the frame is added, so 1000 open levels pass and the 1001st is refused.
        // The minimum below keeps an unset offset within the text for place_of.
        if (frames_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            const std::size_t at = std::min(prepared_.too_deep_at, source_.size());
            throw ValueError("parse error at " + place_of(source_, at) +
                             ": arrays and objects nested deeper than " +
                             std::to_string(MAX_JSON_DEPTH) + " levels");
        }
        frames_.emplace_back();
        frames_.back().is_object = is_object;
        return true;
    }
    bool close() {
        // The frame must be off the stack before put runs, or the container would be stored into
        // itself instead of its parent.
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        return put(f.is_object ? object_of(f.members) : std::move(f.array));
    }

    // A repeated key keeps its first place and takes its last value.
    static Json object_of(std::vector<std::pair<std::string, Json>>& members) {
        std::vector<std::size_t> chosen;  // the member giving each key's value, in key order
        chosen.reserve(members.size());
        // With up to 16 members the plain scan costs at most 120 key comparisons and needs no hash
        // table. For keys a, b, a, `chosen` goes from {0, 1} to {2, 1}: a stays first with the
        // third member's value.
        if (members.size() <= 16) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                std::size_t k = 0;
                while (k < chosen.size() && members[chosen[k]].first != members[i].first) ++k;
                if (k == chosen.size()) chosen.push_back(i);
                else chosen[k] = i;
            }
        } else {
            // The views point into the members' own keys, so no member may be moved until this
            // table is gone.
            std::unordered_map<std::string_view, std::size_t> slot;
            slot.reserve(members.size());
            for (std::size_t i = 0; i < members.size(); ++i) {
                const auto [it, fresh] = slot.try_emplace(members[i].first, chosen.size());
                if (fresh) chosen.push_back(i);
                else chosen[it->second] = i;
            }
        }
        Json object = Json::object();
        // Appending to the underlying vector skips the search for an equal key that the ordered
        // map makes on insertion, which is sound only because `chosen` holds each key once.
        // Reserving the exact size rules out growth.
        auto& map = object.get_ref<Json::object_t&>();
        map.reserve(chosen.size());
        for (const std::size_t i : chosen)
            map.Container::emplace_back(std::move(members[i].first), std::move(members[i].second));
        return object;
    }

    const Prepared& prepared_;
    std::string_view source_;
    std::vector<Frame> frames_;
    // String tokens seen so far, keys included; the ordinal of the next one.
    std::size_t strings_ = 0;
};

}  // namespace

Json parse_json(std::string_view text) {
    // nlohmann skips a byte-order mark silently; the program's files must not carry one.
    if (starts_with_utf8_bom(text))
        throw ValueError("unexpected UTF-8 byte-order mark at line 1, column 1");
    const Prepared prepared = prepare(text);
    DomBuilder builder(prepared, text);
    Json::sax_parse(prepared.text, &builder);
    // A member is not moved out implicitly on return, so without the move the whole document would
    // be copied.
    return std::move(builder.result);
}

std::string json_value_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return repr_double(value.get<double>());
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Json::value_t::null:
            return "None";
        default:
            // Python's spelling applies to the outermost value alone; within an array or object,
            // texts are quoted and written as JSON, with non-ASCII characters left unescaped.
            return dump_json(value, {.ensure_ascii = false});
    }
}

// Meant for raw bytes: a text from parse_json that kept a lone surrogate fails here.
void check_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        // The lead byte's top bits give the length; 0 marks a stray continuation byte or a lead
        // byte of 0xF8 and above.
        std::size_t len = b0 < 0x80           ? 1
                          : (b0 >> 5) == 0x6  ? 2
                          : (b0 >> 4) == 0xE  ? 3
                          : (b0 >> 3) == 0x1E ? 4
                                              : 0;
        unsigned cp = len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
        bool ok = len != 0 && i + len <= bytes.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            ok = (b >> 6) == 0x2;
            // Six payload bits per continuation byte: E2 82 AC gives 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8 either.
        if (ok && len > 1) {
            // Smallest code point that needs each length, indexed by it: C0 80 decodes to 0, below
            // 0x80, and is refused as overlong.
            static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            char buf[96];
            // The position is 0-based and names the sequence's first byte even when a later one is
            // at fault: "ab", C3, "(" reports 0xc3 in position 2.
            std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu",
                          b0, i);
            throw ValueError(buf);
        }
        i += len;
    }
}

}  // namespace laminode
