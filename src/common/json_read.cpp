#include "common/json_read.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '+' || c == '-';
}

// The three non-finite words become string values of the same length, so that positions in
// the reader's messages stay those of the original text; the string values that stand for
// them are remembered by their ordinal among all string values (keys not counted).
struct Prepared {
    std::string text;
    std::unordered_map<std::size_t, double> non_finite;
};

Prepared prepare(std::string_view source) {
    struct Word {
        std::string_view word;
        std::string_view stand_in;
        double value;
    };
    static const Word kWords[] = {
        {"-Infinity", "\"-Infini\"", -kInf},
        {"Infinity", "\"Infini\"", kInf},
        {"NaN", "\"N\"", kNaN},
    };
    Prepared out{std::string(source), {}};
    std::string& s = out.text;
    std::size_t ordinal = 0;
    auto followed_by_colon = [&](std::size_t pos) {
        while (pos < s.size() && is_json_space(s[pos])) ++pos;
        return pos < s.size() && s[pos] == ':';
    };
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '"') {
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            i = j + 1;
            if (!followed_by_colon(i)) ++ordinal;
            continue;
        }
        bool replaced = false;
        for (const auto& w : kWords) {
            if (s.compare(i, w.word.size(), w.word) != 0) continue;
            const std::size_t end = i + w.word.size();
            if ((i > 0 && is_word_char(s[i - 1])) || (end < s.size() && is_word_char(s[end])) ||
                followed_by_colon(end))
                break;
            s.replace(i, w.word.size(), w.stand_in);
            out.non_finite.emplace(ordinal++, w.value);
            i = end;
            replaced = true;
            break;
        }
        if (!replaced) ++i;
    }
    return out;
}

std::string reader_message(const std::string& what) {
    // nlohmann prefixes "[json.exception.parse_error.101] "; the rest names fault and place.
    const auto close = what.find("] ");
    return close == std::string::npos ? what : what.substr(close + 2);
}

class DomBuilder {
  public:
    explicit DomBuilder(const std::unordered_map<std::size_t, double>& non_finite)
        : non_finite_(non_finite) {}

    Json result;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) {
        const auto it = non_finite_.find(strings_++);
        return it != non_finite_.end() ? put(Json(it->second)) : put(Json(std::move(v)));
    }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw ValueError(reader_message(e.what()));
    }

  private:
    Json* place(Json value) {
        if (stack_.empty()) {
            result = std::move(value);
            return &result;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    const std::unordered_map<std::size_t, double>& non_finite_;
    std::vector<Json*> stack_;
    std::string key_;
    std::size_t strings_ = 0;
};

}  // namespace

Json parse_json(std::string_view text) {
    // nlohmann skips a byte-order mark silently; the program's files must not carry one.
    if (starts_with_utf8_bom(text))
        throw ValueError("unexpected UTF-8 byte-order mark at line 1, column 1");
    const Prepared prepared = prepare(text);
    DomBuilder builder(prepared.non_finite);
    Json::sax_parse(prepared.text, &builder);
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
            return dump_json(value, {.ensure_ascii = false});
    }
}

void check_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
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
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8 either.
        if (ok && len > 1) {
            static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu",
                          b0, i);
            throw ValueError(buf);
        }
        i += len;
    }
}

}  // namespace laminode
