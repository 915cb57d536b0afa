/*
 * Talks to a world's table server over plain HTTP: sends a recording to be ranked, prints the
 * table, and fetches the daily challenge. Each of the three makes one blocking worldRequest(),
 * where status 0 means that no usable answer came and error says why, then reads the body with the
 * small JSON parser here. Names and refusals from the server pass through printableName() before
 * they are printed. A failure is said on err and returned as an exit code.
 */
#include "programs/world_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/cp437.h"
#include "console/exit_codes.h"

namespace zarb {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string WorldServer::text() const {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + base;
}

std::optional<WorldServer> parseWorldServer(const std::string& given, std::string& error) {
    std::string text = given;
    if (text.rfind("https://", 0) == 0) {
        error = "the server must be given as http:// (a proxy ending TLS serves the web page)";
        return std::nullopt;
    }
    if (text.rfind("http://", 0) == 0) text = text.substr(7);
    WorldServer s;
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        // base keeps its leading slash but loses the trailing ones, because targets such as
        // /submit are appended to it: HOST/zarb/ gives /zarb and later /zarb/submit, and a lone
        // slash gives an empty base.
        s.base = text.substr(slash);
        text = text.substr(0, slash);
        while (!s.base.empty() && s.base.back() == '/') s.base.pop_back();
        if (s.base.find_first_of("?# ") != std::string::npos) {
            error = "'" + given + "' is no server address";
            return std::nullopt;
        }
    }
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "'" + given + "' is no server address";
            return std::nullopt;
        }
        s.host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                error = "'" + given + "' is no server address";
                return std::nullopt;
            }
            port = text.substr(close + 2);
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        // An IPv6 address without brackets is split at its first colon too, and then refused:
        // either the host is empty or the port still holds a colon.
        s.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    } else {
        s.host = text;
    }
    // White space would end up in the Host header, and an @ would mean a user name, which has no
    // place here.
    if (s.host.empty() || s.host.find_first_of(" \t\r\n@") != std::string::npos) {
        error = "'" + given + "' is no server address";
        return std::nullopt;
    }
    if (!port.empty()) {
        // The order matters: with length and digits tested first, std::stoul sees at most 99999
        // and cannot throw. 70000 passes those two tests and fails the last. An empty port, as
        // after a bare colon, skips all this and keeps the default.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) == 0 ||
            std::stoul(port) > 65535) {
            error = "'" + given + "' has no port from 1 to 65535";
            return std::nullopt;
        }
        s.port = static_cast<uint16_t>(std::stoul(port));
    }
    return s;
}

WorldAnswer worldRequest(const WorldServer& server, const std::string& method, const std::string& target,
                         const std::vector<uint8_t>& body, std::chrono::milliseconds timeout) {
    WorldAnswer answer;
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        tcp::resolver resolver(io);
        beast::error_code ec;
        bool done = false;
        http::response_parser<http::string_body> parser;
        // 16 shifted left by 20 is 16,777,216 bytes, or 16 MiB. A longer body ends the read with
        // an error, and the caller sees status 0.
        parser.body_limit(16u << 20);
        beast::flat_buffer buffer;
        auto request = std::make_shared<http::request<http::vector_body<uint8_t>>>(
            http::string_to_verb(method), server.base + target, 11);
        request->set(http::field::host, server.host + ":" + std::to_string(server.port));
        request->set(http::field::user_agent, "zarb");
        request->set(http::field::accept, "application/json");
        if (!body.empty() || method == "POST") {
            request->set(http::field::content_type, "application/octet-stream");
            request->body() = body;
        }
        // Sets Content-Length from the body, so it has to come after the body is filled in.
        request->prepare_payload();
        // Ends the chain on success as well as on failure: the final read passes its result here,
        // and an empty error code leaves ec clear.
        auto fail = [&](beast::error_code e) {
            ec = e;
            done = true;
        };
        stream.expires_after(timeout);
        resolver.async_resolve(server.host, std::to_string(server.port), [&](beast::error_code e, tcp::resolver::results_type r) {
            if (e) return fail(e);
            stream.async_connect(r, [&](beast::error_code e, const tcp::endpoint&) {
                if (e) return fail(e);
                http::async_write(stream, *request, [&](beast::error_code e, std::size_t) {
                    // A server refusing a body it will not take may answer before it has all.
                    if (e && e != asio::error::broken_pipe && e != asio::error::connection_reset) return fail(e);
                    http::async_read(stream, buffer, parser, [&](beast::error_code e, std::size_t) { fail(e); });
                });
            });
        });
        // Returns once no handler is left, which makes the whole chain one blocking call. The
        // handlers refer to the locals above, so these must stay alive until then.
        io.run();
        (void)done;
        if (ec) {
            answer.error = ec == beast::error::timeout ? "no answer within " + std::to_string(timeout.count() / 1000) + " s"
                                                       : ec.message();
            return answer;
        }
        const auto& response = parser.get();
        answer.status = static_cast<int>(response.result_int());
        answer.contentType = std::string(response[http::field::content_type]);
        answer.body = response.body();
        // strtol gives 0 for the header's date form, which submitRecording() treats as no time
        // given.
        if (auto it = response.find(http::field::retry_after); it != response.end())
            answer.retryAfter = std::strtol(std::string(it->value()).c_str(), nullptr, 10);
    } catch (const std::exception& e) {
        // An exception may come after status was set, so it is put back to 0: callers tell a
        // failed request by that.
        answer.status = 0;
        answer.error = e.what();
    }
    return answer;
}

// --- JSON ------------------------------------------------------------------------------------

const Json* Json::operator[](const std::string& key) const {
    // Null both for a value that is no object and for a missing key, so callers test one pointer.
    // It points into the object's own storage and must not outlive it.
    const auto* object = std::get_if<std::shared_ptr<Object>>(&value);
    if (!object) return nullptr;
    auto it = (*object)->find(key);
    return it == (*object)->end() ? nullptr : &it->second;
}
const std::string* Json::string() const { return std::get_if<std::string>(&value); }
std::optional<double> Json::number() const {
    if (const double* d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
}
const Json::Array* Json::array() const {
    const auto* a = std::get_if<std::shared_ptr<Array>>(&value);
    return a ? a->get() : nullptr;
}

namespace {

// A recursive-descent parser with one cursor, at_, which only moves forward. A failure at any
// depth is handed up as nullopt and ends the parse. The text is held by reference and has to
// outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const std::string& t) : text_(t) {}
    std::optional<Json> document() {
        std::optional<Json> v = value(0);
        space();
        if (!v || at_ != text_.size()) return std::nullopt;
        return v;
    }

private:
    // strchr also finds the terminating zero of its list, so without the extra test a zero byte in
    // the text would pass as white space.
    void space() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) && text_[at_] != '\0') ++at_;
    }
    bool take(char c) {
        space();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    bool word(const char* w) {
        const std::size_t n = std::strlen(w);
        // compare() clips at the end of the text, so a cut-off nul is simply unequal. What follows
        // the word is not looked at here: in nullx the x is left over, and the text is refused for
        // it later.
        if (text_.compare(at_, n, w) != 0) return false;
        at_ += n;
        return true;
    }
    std::optional<Json> value(int depth) {
        // Bounds the recursion, and with it the stack, whatever the server sends. The outermost
        // value has depth 0, so arrays can nest 33 deep, and a value inside the 33rd is refused.
        if (depth > 32) return std::nullopt;
        space();
        if (at_ >= text_.size()) return std::nullopt;
        const char c = text_[at_];
        Json j;
        if (c == '{') {
            ++at_;
            auto object = std::make_shared<Json::Object>();
            if (!take('}')) {
                do {
                    space();
                    std::optional<std::string> key = string();
                    if (!key || !take(':')) return std::nullopt;
                    // A key given twice keeps its last value, since the assignment below
                    // overwrites.
                    std::optional<Json> v = value(depth + 1);
                    if (!v) return std::nullopt;
                    (*object)[*key] = std::move(*v);
                } while (take(','));
                if (!take('}')) return std::nullopt;
            }
            j.value = object;
        } else if (c == '[') {
            ++at_;
            auto array = std::make_shared<Json::Array>();
            // The empty array is settled first, because after a comma another value is required:
            // in [1,] the bracket stands where a value should be, strtod takes nothing, and the
            // text is refused.
            if (!take(']')) {
                do {
                    std::optional<Json> v = value(depth + 1);
                    if (!v) return std::nullopt;
                    array->push_back(std::move(*v));
                } while (take(','));
                if (!take(']')) return std::nullopt;
            }
            j.value = array;
        } else if (c == '"') {
            std::optional<std::string> s = string();
            if (!s) return std::nullopt;
            j.value = std::move(*s);
        } else if (word("null")) {
            j.value = nullptr;
        } else if (word("true")) {
            j.value = true;
        } else if (word("false")) {
            j.value = false;
        } else {
            const char* start = text_.c_str() + at_;
            char* end = nullptr;
            const double d = std::strtod(start, &end);
            // Whatever matched no case above lands here, so a strtod that took nothing means there
            // is no JSON value at all.
            if (end == start) return std::nullopt;
            at_ += static_cast<std::size_t>(end - start);
            j.value = d;
        }
        return j;
    }
    std::optional<uint32_t> hex4() {
        // All four digits must be there. They are shifted in from the left, so 00e9 gives 0xE9.
        if (at_ + 4 > text_.size()) return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        return v;
    }
    std::optional<std::string> string() {
        // Does not skip white space itself, so an object's keys need the space() before the call.
        // On success the cursor stands behind the closing quote.
        if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
        ++at_;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const char e = text_[at_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::optional<uint32_t> u = hex4();
                    if (!u) return std::nullopt;
                    char32_t cp = *u;
                    // Characters above U+FFFF come as two escapes, a high and a low surrogate. For
                    // D83D and DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
                        at_ += 2;
                        std::optional<uint32_t> low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    cp437::appendUtf8(out, cp);
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }
    const std::string& text_;
    std::size_t at_ = 0;
};

// The characters of UTF-8 text; a byte that starts no character is U+FFFD.
std::vector<char32_t> charactersOf(const std::string& s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The first byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes. A byte that
        // matches no pattern gives 0 and is handled below, together with a sequence cut off by the
        // end.
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the first byte's share of the character: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. C3 A9 becomes 3 << 6 | 0x29, which is 0xE9.
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(ok ? c : 0xFFFD);
        // After a broken sequence only one byte is passed over, so the next character survives: C3
        // 41 gives U+FFFD and then A.
        i += ok ? n : 1;
    }
    return out;
}

void say(std::FILE* err, const std::string& line) { std::fprintf(err, "zarb: %s\n", line.c_str()); }

// The refusal's sentence, or the status when the server gave none.
std::string refusalOf(const WorldAnswer& a) {
    if (std::optional<Json> j = parseJson(a.body))
        if (const Json* e = (*j)["error"]; e && e->string()) return printableName(*e->string(), localeIsUtf8());
    return "the server answered " + std::to_string(a.status);
}

long whole(const Json& j, const char* key) {
    // A missing field or one of another type counts as 0, and a fraction is cut off.
    const Json* v = j[key];
    return v && v->number() ? static_cast<long>(*v->number()) : 0;
}

std::string text(const Json& j, const char* key) {
    const Json* v = j[key];
    return v && v->string() ? *v->string() : std::string();
}

}  // namespace

std::optional<Json> parseJson(const std::string& text) { return JsonReader(text).document(); }

std::string printableName(const std::string& utf8Name, bool utf8) {
    std::string out;
    // The output is built from the code page's tables, not from the name's own bytes, so a
    // character without a glyph cannot reach the terminal as it came.
    for (char32_t c : charactersOf(utf8Name)) {
        const std::optional<uint8_t> glyph = c == U' ' ? std::optional<uint8_t>(32) : cp437::fromUnicode(c);
        if (!glyph) {
            out += '?';
        } else if (utf8) {
            cp437::appendUtf8(out, *glyph == 0 ? U' ' : cp437::toUnicode(*glyph));
        } else {
            out += cp437::fallbackOf(*glyph).ascii;
        }
    }
    return out;
}

bool localeIsUtf8() {
    // The first variable that is set and not empty decides alone, in the order the C locale uses.
    // LC_ALL=C with LANG=en_US.UTF-8 therefore gives false.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s(v);
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
    return false;
}

int submitRecording(const std::string& fileName, const std::vector<uint8_t>& bytes, const WorldServer& server,
                    const std::string& day, std::FILE* out, std::FILE* err) {
    const WorldAnswer a = worldRequest(server, "POST", day.empty() ? "/submit" : "/submit?day=" + day, bytes,
                                       std::chrono::seconds(60));
    if (a.status == 0) {
        say(err, "no answer from " + server.text() + ": " + a.error);
        return kWorldUnreachableExitCode;
    }
    // Parsed before the status is looked at, because the exit code for a refusal depends on
    // whether the body was JSON at all.
    std::optional<Json> j = parseJson(a.body);
    if (a.status != 200) {
        std::string line = fileName + ": not ranked: " + refusalOf(a);
        if (a.retryAfter > 0) line += " (the server says to try again in " + std::to_string(a.retryAfter) + " s)";
        say(err, line);
        // The condition is all three tests joined by ||. A 503, a 429 or a body that is not JSON
        // counts as unreachable; a 400 with a JSON body is a refusal.
        return a.status >= 500 || a.status == 429 || !j ? kWorldUnreachableExitCode : kWorldRefusedExitCode;
    }
    if (!j || !(*j)["place"]) {
        say(err, "the answer of " + server.text() + " is no world's table's");
        return kWorldUnreachableExitCode;
    }
    const bool utf8 = localeIsUtf8();
    const bool already = (*j)["already"] && std::get_if<bool>(&(*j)["already"]->value) &&
                         std::get<bool>((*j)["already"]->value);
    std::string line = printableName(text(*j, "name"), utf8) + ", level " + std::to_string(whole(*j, "level")) +
                       ", score " + std::to_string(whole(*j, "score")) + ": place " +
                       std::to_string(whole(*j, "place")) + " on the world's table";
    if (!day.empty()) line += ", place " + std::to_string(whole(*j, "dayPlace")) + " of " + day;
    if (already) line += " (ranked before)";
    std::fprintf(out, "%s\n", line.c_str());
    return kNormalExitCode;
}

int printWorldBoard(const WorldServer& server, std::FILE* out, std::FILE* err, bool utf8) {
    const WorldAnswer a = worldRequest(server, "GET", "/board?limit=100");
    if (a.status == 0) {
        say(err, "no answer from " + server.text() + ": " + a.error);
        return kWorldUnreachableExitCode;
    }
    std::optional<Json> j = parseJson(a.body);
    // Points into j, which therefore has to live until the loop below is done.
    const Json::Array* entries = j && (*j)["entries"] ? (*j)["entries"]->array() : nullptr;
    if (a.status != 200 || !entries) {
        say(err, "the world's table of " + server.text() + " cannot be shown: " + refusalOf(a));
        return kWorldUnreachableExitCode;
    }
    std::fprintf(out, "The world's table (%s)\n\n", server.text().c_str());
    if (entries->empty()) {
        std::fprintf(out, "  Nobody is on it yet.\n");
        return kNormalExitCode;
    }
    std::fprintf(out, "%6s  %-20s %5s %6s %5s  %s\n", "place", "name", "level", "score", "pace", "date");
    for (const Json& e : *entries) {
        std::string name = printableName(text(e, "name"), utf8);
        // At most 20 characters, padded to 20 (a character may take several bytes).
        std::vector<char32_t> chars = charactersOf(name);
        std::string cut;
        std::size_t n = 0;
        for (char32_t c : chars) {
            if (n == 20) break;
            cp437::appendUtf8(cut, c);
            ++n;
        }
        // n counts characters, so a name of 5 gets 15 spaces. printf's own width counts bytes and
        // would pad a name with multi-byte characters too little, so the row prints this with a
        // plain %s.
        cut.append(20 - n, ' ');
        std::string date = text(e, "date");
        for (char& c : date)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
        // 20 is the length of YYYY-MM-DDTHH:MM:SSZ, of which the date and HH:MM are kept. A date
        // of another length is printed whole.
        if (date.size() == 20) date = date.substr(0, 10) + " " + date.substr(11, 5);
        std::fprintf(out, "%6ld  %s %5ld %6ld %5ld  %s\n", whole(e, "place"), cut.c_str(), whole(e, "level"),
                     whole(e, "score"), whole(e, "pace"), date.c_str());
    }
    return kNormalExitCode;
}

std::variant<DailyChallenge, int> fetchDailyChallenge(const WorldServer& server, std::FILE* err) {
    const WorldAnswer a = worldRequest(server, "GET", "/daily");
    if (a.status == 0) {
        say(err, "no answer from " + server.text() + ": " + a.error);
        return kWorldUnreachableExitCode;
    }
    std::optional<Json> j = parseJson(a.body);
    const Json* seed = j ? (*j)["seed"] : nullptr;
    const std::string day = j ? text(*j, "day") : "";
    // The range has to hold before the cast below, because converting a double outside uint32_t's
    // range is undefined; 4294967295 is its largest value. A day of ten digits and dashes can also
    // stand in submitRecording()'s query without escaping.
    if (a.status != 200 || !seed || !seed->number() || *seed->number() < 0 || *seed->number() > 4294967295.0 ||
        day.size() != 10 || day.find_first_not_of("0123456789-") != std::string::npos) {
        say(err, "no daily challenge from " + server.text() + ": " + refusalOf(a));
        return kWorldUnreachableExitCode;
    }
    return DailyChallenge{day, static_cast<uint32_t>(*seed->number())};
}

}  // namespace zarb
