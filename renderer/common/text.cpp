#include "common/text.h"

#include "base/encode.h"
#include "base/strings.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

namespace Renda {
namespace {

constexpr size_t kNone = std::string_view::npos;
/// Stands for an end tag in markup whose tags are gone: no XML text holds it, so it is told from a line break there.
constexpr char kEndTag = '\0';

/// `count` divided by `unit`, a power of ten, with as many decimals as it takes.
std::string decimal(int64_t count, int64_t unit) {
  std::string text = std::to_string(count / unit);
  if (count % unit == 0) return text;
  text += "." + std::to_string(unit + count % unit).substr(1);
  return text.substr(0, text.find_last_not_of('0') + 1);
}

/// A text as the one who reads the URLs in it sees them, and for each of its bytes where in the original it begins.
struct Decoded {
  std::string text;
  /// One more than the bytes of `text`, the last being the size of the original; empty while nothing was decoded.
  std::vector<size_t> origin;

  size_t originOf(size_t at) const { return origin.empty() ? at : origin[at]; }
};

bool isDigit(char letter, bool hexadecimal) {
  return hexadecimal ? std::isxdigit(static_cast<unsigned char>(letter)) : letter >= '0' && letter <= '9';
}

/// The text that an escape at the front of `text` stands for, and the escape's length; nothing for another text.
/// XML gives every character a reference. A URL escapes only what would end its user information or its host.
std::optional<std::pair<std::string, size_t>> escapeAt(std::string_view text) {
  if (text.starts_with('%')) {
    if (text.size() < 3 || !isDigit(text[1], true) || !isDigit(text[2], true)) return std::nullopt;
    const char byte = static_cast<char>(Encodings::Hex::ord(text[1]) * 16 + Encodings::Hex::ord(text[2]));
    return std::string_view(":/@?#%").find(byte) == kNone ? std::nullopt
                                                          : std::optional(std::pair(std::string(1, byte), 3));
  }
  constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto &[entity, letter] : kEntities)
    if (text.starts_with(entity)) return std::pair(std::string(1, letter), entity.size());
  if (!text.starts_with("&#")) return std::nullopt;
  const bool hexadecimal = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
  const size_t digits = hexadecimal ? 3 : 2;
  // A reference may have any number of leading zeros; what follows them is short or out of range.
  size_t end = digits;
  while (end < text.size() && text[end] == '0') ++end;
  const size_t significant = end;
  while (end < text.size() && end < significant + 8 && isDigit(text[end], hexadecimal)) ++end;
  if (end == digits || end == text.size() || text[end] != ';') return std::nullopt;
  uint32_t code = 0;
  std::from_chars(text.data() + significant, text.data() + end, code, hexadecimal ? 16 : 10);
  if (code == 0 || code > 0x10FFFF) return std::nullopt;
  std::string character;
  Util::appendCharacter(character, code);
  return std::pair(character, end + 1);
}

/// Metadata is XML inside the XML of a request, and a URL may be escaped again inside that. `result` is the text as
/// far as it has been read; `size` that of the original.
Decoded decoded(Decoded result, size_t size) {
  constexpr int kLayers = 4;
  for (int layer = 0; layer < kLayers && result.text.find_first_of("&%") != kNone; ++layer) {
    Decoded next;
    const std::string_view from = result.text;
    for (size_t at = 0; at < from.size();) {
      const auto escape = escapeAt(from.substr(at));
      const std::string_view bytes = escape ? std::string_view(escape->first) : from.substr(at, 1);
      next.text += bytes;
      next.origin.insert(next.origin.end(), bytes.size(), result.originOf(at));
      at += escape ? escape->second : 1;
    }
    next.origin.push_back(size);
    if (next.text.size() == from.size()) break;
    result = std::move(next);
  }
  return result;
}

/// Markup as a reader sees its text: a start tag goes, as inside a word, and an end tag parts words (`kEndTag`).
/// Comments, processing instructions and sections stay, for what they hold is read too.
Decoded withoutTags(std::string_view text) {
  Decoded result;
  // Where the next ">" is, for the "<" up to it.
  size_t close = 0;
  for (size_t at = 0; at < text.size();) {
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    const bool end = next == '/';
    if (text[at] == '<' && (end || std::isalpha(static_cast<unsigned char>(next)) || next == '_' || next == ':')) {
      if (close < at) close = text.find('>', at);
      if (close != kNone) {
        if (end) {
          result.text += kEndTag;
          result.origin.push_back(at);
        }
        at = close + 1;
        continue;
      }
    }
    result.text += text[at];
    result.origin.push_back(at++);
  }
  result.origin.push_back(text.size());
  return result;
}

bool isSchemeLetter(char letter) {
  return std::isalnum(static_cast<unsigned char>(letter)) || letter == '+' || letter == '-' || letter == '.';
}

bool isHostLetter(char letter) {
  return std::isalnum(static_cast<unsigned char>(letter)) || std::string_view(".-_~%").find(letter) != kNone;
}

/// Whether a host, and perhaps a port, begins at `at` and is followed by what follows one in a URL or in a sentence;
/// not by the "&" or "=" of a query, as an address of mail inside a query is.
bool hostAt(std::string_view text, size_t at) {
  size_t end = at;
  if (text.substr(at).starts_with('[')) {
    end = text.find(']', at);
    if (end == kNone) return false;
    ++end;
  } else {
    while (end < text.size() && isHostLetter(text[end])) ++end;
    if (end == at) return false;
  }
  if (end < text.size() && text[end] == ':')
    for (++end; end < text.size() && isDigit(text[end], false);) ++end;
  return end == text.size() || std::string_view("/?#'\"<>,;)] \t\r\n\0", 16).find(text[end]) != kNone;
}

/// How far past its first "/", "?" or "#" a password is looked for: far more than any password holds.
constexpr size_t kLongestPasswordTail = 256;

/// Where the user information ends of a URL whose password holds a "/", "?" or "#", the first of which is at `from`:
/// at the last "@" of the word that a host follows, unless a query's "=" or "&" stands before it. Without a word's
/// blank in between, for the "@" of a sentence after a URL is no part of it.
size_t lenientUserEnd(std::string_view text, size_t from) {
  const std::string_view tail = text.substr(from, kLongestPasswordTail);
  const std::string_view word = tail.substr(0, tail.find_first_of(" \t\r\n"));
  const size_t query = word.find_first_of("?#");
  for (size_t at = word.rfind('@'); at != kNone && at > 0; at = word.rfind('@', at - 1)) {
    if (query < at && word.substr(query, at - query).find_first_of("=&") != kNone) continue;
    if (hostAt(text, from + at + 1)) return from + at;
  }
  return kNone;
}

/// Where a password begins in an authority without an "@", whose "/", "?" or "#" the password held: after a colon
/// that no port follows.
size_t passwordWithoutEnd(std::string_view authority) {
  const size_t bracket = authority.starts_with('[') ? authority.find(']') : 0;
  const size_t colon = bracket == kNone ? kNone : authority.find(':', bracket);
  if (colon == kNone || authority.find_first_not_of("0123456789", colon + 1) == kNone) return kNone;
  return colon + 1;
}

/// Whether a whole end tag, "</name>", begins at `at`.
bool endTagAt(std::string_view text, size_t at) {
  if (!text.substr(at).starts_with("</")) return false;
  size_t end = at + 2;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                               std::string_view("_:-.").find(text[end]) != kNone || text[end] & 0x80))
    ++end;
  const size_t name = end;
  while (end < text.size() && std::string_view(" \t\r\n").find(text[end]) != kNone) ++end;
  return name > at + 2 && end < text.size() && text[end] == '>';
}

/// Where the end of a URL's query or fragment that begins at `from` is: at the end of its word. A quote, a tab, a "<",
/// a ">" or a line break may stand in a signed query as a controller sent it, so only a blank or an end tag ends it, as
/// markup around the URL does. In `markup`, so does the ">" that ends a comment, a processing instruction or a section.
size_t queryEnd(std::string_view text, size_t from, bool markup) {
  for (size_t at = from; at < text.size(); ++at) {
    const bool closes =
        markup && (text[at] == kEndTag || (text[at] == '>' && std::string_view("-?]").find(text[at - 1]) != kNone));
    if (text[at] == ' ' || closes || endTagAt(text, at)) return at;
  }
  return text.size();
}

/// The first place at or after a position where a search stops, remembered: the URLs of a text are looked at from left
/// to right, so each stretch of it is searched once, however many URLs it holds.
class Ahead {
public:
  explicit Ahead(std::function<size_t(size_t)> search) : search_(std::move(search)) {}

  size_t from(size_t at) {
    if (at < from_ || at > found_) found_ = search_(from_ = at);
    return found_;
  }

private:
  std::function<size_t(size_t)> search_;
  size_t from_ = kNone, found_ = 0;
};

/// Where a query ends, and where the next "?" or "#" is.
struct Searches {
  Ahead stops, marks;

  Searches(std::string_view text, bool markup)
      : stops([=](size_t at) { return queryEnd(text, at, markup); }),
        marks([=](size_t at) { return std::min(text.find_first_of("?#", at), text.size()); }) {}
};

/// Hides the query of the URL whose host begins at `host`, and, where it `namesHost`, its fragment and the parameters
/// of its path. Gives where the URL ends.
size_t hideQuery(std::string_view text, size_t host, bool namesHost, Searches &ahead, Secrets &secrets) {
  constexpr std::string_view kWordEnds(" \t\r\n<>\"\0", 8);
  const size_t pathEnd = std::min(text.find_first_of(kWordEnds, host), text.size());
  const std::string_view rest = text.substr(host, pathEnd - host);
  const size_t fragment = namesHost ? rest.find('#') : kNone;
  const size_t query = rest.substr(0, fragment).find('?');
  const size_t tail = std::min({query, fragment, rest.size()});
  for (size_t semicolon = namesHost ? rest.find(';', rest.find('/')) : kNone; semicolon < tail;
       semicolon = rest.find(';', semicolon + 1))
    if (const size_t param = std::min(rest.find('/', semicolon), tail); param > semicolon + 1)
      secrets.emplace_back(host + semicolon + 1, host + param);
  size_t mark = tail < rest.size() ? host + tail : kNone;
  // What may stand in a query may stand in the path before it too.
  if (mark == kNone && namesHost && pathEnd < text.size() && text[pathEnd] != ' ' && text[pathEnd] != kEndTag) {
    const size_t next = ahead.marks.from(pathEnd);
    if (next < ahead.stops.from(pathEnd)) mark = next;
  }
  size_t end = pathEnd;
  if (mark != kNone && (end = ahead.stops.from(mark + 1)) > mark + 1) secrets.emplace_back(mark + 1, end);
  return end;
}

/// In markup, the end of a line or of an element ends user information.
constexpr std::string_view kMarkupAuthorityEnds("/?#\r\n\0", 6);

/// libVLC quotes an smb location without its scheme, "user:password@host/share", where a user may be empty, all digits
/// or a machine's account, "nas01$". For a colon that no scheme comes before, where such a password ends: at the last
/// "@" of the authority, or failing that at one further on (`lenientUserEnd`), that a host follows.
size_t schemelessUserEnd(std::string_view text, size_t colon, bool markup) {
  const size_t end = std::min(text.find_first_of(markup ? kMarkupAuthorityEnds : "/?#", colon + 1), text.size());
  const size_t at = text.substr(colon + 1, end - colon - 1).rfind('@');
  const size_t userEnd = at != kNone                    ? colon + 1 + at
                         : !markup && end < text.size() ? lenientUserEnd(text, end)
                                                        : kNone;
  return userEnd != kNone && hostAt(text, userEnd + 1) ? userEnd : kNone;
}

/// Where the secrets of each URL in `text` are: its user information, its query, and where it names a host, its
/// fragment and the parameters of its path (";jsessionid=..."); each of them runs to the end of the word. A URL begins
/// with a scheme and a colon. Its user information runs from there to the last "@" before the first "/", "?" or "#",
/// and may hold blanks, quotes and other "@". A password that holds a "/", "?" or "#" as well ends at an "@" further
/// on (`lenientUserEnd`), or failing that, is hidden up to the first of them (`passwordWithoutEnd`). `markup` is text
/// whose elements have been read one by one already: there the end of a line or of an element ends user information
/// too, and no "@" further on is looked for.
Secrets secretsOf(std::string_view text, bool markup) {
  const std::string_view authorityEnds = markup ? kMarkupAuthorityEnds : "/?#";
  Searches ahead(text, markup);
  Secrets secrets;
  size_t done = 0;
  // The end of the authority that a URL's start lies in, and where user information ends there, are the same for
  // every start before that end.
  size_t authorityEnd = 0, userEnd = kNone, lastAt = kNone;
  bool known = false;
  for (size_t colon = text.find(':'); colon != kNone; colon = text.find(':', std::max(colon + 1, done))) {
    size_t scheme = colon;
    while (scheme > done && isSchemeLetter(text[scheme - 1])) --scheme;
    while (scheme < colon && !std::isalpha(static_cast<unsigned char>(text[scheme]))) ++scheme;
    if (scheme == colon) {
      if (const size_t user = schemelessUserEnd(text, colon, markup); user != kNone) {
        if (user > colon + 1) secrets.emplace_back(colon + 1, user);
        done = hideQuery(text, user + 1, true, ahead, secrets);
      }
      continue;
    }
    const size_t start = std::min(text.find_first_not_of("/\\", colon + 1), text.size());
    if (!known || start > authorityEnd) {
      authorityEnd = std::min(text.find_first_of(authorityEnds, start), text.size());
      const size_t at = text.substr(start, authorityEnd - start).rfind('@');
      lastAt = at == kNone ? kNone : start + at;
      const bool lenient = !markup && authorityEnd < text.size();
      userEnd = lenient ? lenientUserEnd(text, authorityEnd) : kNone;
      known = true;
    }
    const size_t user = lastAt != kNone && lastAt >= start ? lastAt : userEnd;
    const bool namesHost = start - colon > 2;
    size_t host = start;
    if (user != kNone) {
      if (user > start) secrets.emplace_back(start, user);
      host = user + 1;
    } else if (const size_t password = passwordWithoutEnd(text.substr(start, authorityEnd - start));
               namesHost && password != kNone) {
      secrets.emplace_back(start + password, authorityEnd);
    }
    done = hideQuery(text, host, namesHost, ahead, secrets);
  }
  return secrets;
}

} // namespace

std::string inQuotes(std::string_view text) {
  std::string escaped(text);
  Util::replace(escaped, "\\", "\\\\");
  Util::replace(escaped, "\"", "\\\"");
  return '"' + printable(escaped) + '"';
}

Secrets urlSecrets(std::string_view text, bool markup) {
  const Decoded plain = decoded(markup ? withoutTags(text) : Decoded{std::string(text), {}}, text.size());
  Secrets secrets = secretsOf(plain.text, markup);
  for (auto &[begin, end] : secrets) {
    begin = plain.originOf(begin);
    end = plain.originOf(end);
  }
  return secrets;
}

std::string masked(std::string_view text, Secrets secrets) {
  std::ranges::sort(secrets);
  std::string result;
  size_t done = 0;
  bool any = false;
  for (auto [begin, end] : secrets) {
    begin = std::min(begin, text.size());
    end = std::min(end, text.size());
    if (any && begin <= done) {
      done = std::max(done, end);
      continue;
    }
    result.append(text.substr(done, begin - done)).append(Util::kMasked);
    done = end;
    any = true;
  }
  return result.append(text.substr(done));
}

std::string redactUrls(std::string_view text) { return masked(text, urlSecrets(text)); }

std::string redactQuotedLocation(std::string_view text, std::string_view scheme) {
  const size_t open = text.find('\''), close = text.rfind('\'');
  if (open == kNone || close == open) return redactUrls(text);
  // The secrets of the text with the scheme put back, where the text has them.
  const size_t location = open + 1;
  const std::string prefix = std::string(scheme) + "://";
  Secrets secrets = urlSecrets(std::string(text.substr(0, location)).append(prefix).append(text.substr(location)));
  for (auto &[begin, end] : secrets)
    for (size_t *at : {&begin, &end})
      if (*at > location) *at = std::max(*at, location + prefix.size()) - prefix.size();
  std::erase_if(secrets, [](const auto &secret) { return secret.first >= secret.second; });
  return masked(text, std::move(secrets));
}

std::string durationText(std::chrono::nanoseconds duration) {
  constexpr int64_t kMicro = 1000, kMilli = 1000 * kMicro, kSecond = 1000 * kMilli, kMinute = 60 * kSecond;
  const int64_t count = duration.count();
  if (count == 0) return "0s";
  if (count < kMicro) return decimal(count, 1) + "ns";
  if (count < kMilli) return decimal(count, kMicro) + "µs";
  if (count < kSecond) return decimal(count, kMilli) + "ms";
  const int64_t minutes = count / kMinute;
  return (minutes >= 60 ? std::to_string(minutes / 60) + "h" : "") +
         (minutes ? std::to_string(minutes % 60) + "m" : "") + decimal(count % kMinute, kSecond) + "s";
}

} // namespace Renda
