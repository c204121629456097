#include "upnp/xml.h"

#include "common/text.h"

#include <algorithm>
#include <cstring>
#include <expat.h>
#include <memory>

namespace Renda::upnp {
namespace {

constexpr size_t kDeepestNesting = 256;

struct TextSearch {
  XML_Parser parser;
  std::string_view tag;
  size_t depth = 0;
  /// 0 until the element is found.
  size_t elementDepth = 0;
  std::string text;
  bool complete = false;

  static void onStart(void *self, const char *qualifiedName, const char **) {
    auto &search = *static_cast<TextSearch *>(self);
    const std::string_view name = qualifiedName;
    if (++search.depth > kDeepestNesting)
      XML_StopParser(search.parser, XML_FALSE);
    else if (!search.elementDepth && name.substr(name.find(':') + 1) == search.tag)
      search.elementDepth = search.depth;
  }

  static void onEnd(void *self, const char *) {
    auto &search = *static_cast<TextSearch *>(self);
    if (search.depth-- != search.elementDepth) return;
    search.complete = true;
    XML_StopParser(search.parser, XML_FALSE);
  }

  static void onText(void *self, const char *text, int length) {
    auto &search = *static_cast<TextSearch *>(self);
    if (search.depth == search.elementDepth && !search.complete) search.text.append(text, length);
  }
};

std::string_view withoutDeclaration(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const size_t start = body.find_first_not_of(" \t\r\n");
  const size_t end = body.find("?>");
  return end != std::string_view::npos && body.substr(start).starts_with("<?xml") ? body.substr(end + 2) : body;
}

/// How often text inside XML is read as XML again: metadata is XML inside a request, and may hold XML itself.
constexpr int kLayers = 4;

Secrets secretsOfText(std::string_view text, int layer);

/// Where a parser's reading of a text puts the secrets of URLs. Each element's own text is what `XMLText` reads, joined
/// across the comments, sections and elements between its pieces, and each of its bytes remembers where in the input it
/// begins and ends; a secret there hides all that lies between its first byte and the byte after it.
struct SecretSearch {
  struct Element {
    std::string text;
    std::vector<size_t> begins, ends;
  };

  XML_Parser parser;
  /// Offset of the input in the document that the parser is given.
  ptrdiff_t shift;
  size_t inputSize;
  int layer;
  std::vector<Element> open;
  Secrets secrets;

  size_t inputOffset(XML_Index index) const {
    return static_cast<size_t>(std::clamp<ptrdiff_t>(index - shift, 0, static_cast<ptrdiff_t>(inputSize)));
  }
  /// The current event's place in the input.
  std::pair<size_t, size_t> event() const {
    const XML_Index start = XML_GetCurrentByteIndex(parser);
    return {inputOffset(start), inputOffset(start + XML_GetCurrentByteCount(parser))};
  }

  static void onStart(void *self, const char *name, const char **attributes) {
    auto &search = *static_cast<SecretSearch *>(self);
    if (search.open.size() >= kDeepestNesting) {
      XML_StopParser(search.parser, XML_FALSE);
      return;
    }
    search.open.emplace_back();
    // An attribute whose value holds a secret has the whole list of attributes hidden.
    bool secret = false;
    for (const char **attribute = attributes; *attribute && !secret; attribute += 2)
      secret = !secretsOfText(attribute[1], search.layer).empty();
    const auto [begin, end] = search.event();
    if (secret) search.secrets.emplace_back(std::min(begin + 1 + std::strlen(name), end), end > begin ? end - 1 : end);
  }

  static void onEnd(void *self, const char *) {
    auto &search = *static_cast<SecretSearch *>(self);
    // An empty element's end may follow a stop in its start.
    if (search.open.empty()) return;
    const Element element = std::move(search.open.back());
    search.open.pop_back();
    for (const auto &[begin, end] : secretsOfText(element.text, search.layer)) {
      if (begin >= end) continue;
      const size_t last = element.ends[end - 1];
      search.secrets.emplace_back(element.begins[begin],
                                  end < element.text.size() ? std::max(element.begins[end], last) : last);
    }
  }

  static void onText(void *self, const char *text, int length) {
    auto &search = *static_cast<SecretSearch *>(self);
    if (search.open.empty()) return;
    Element &element = search.open.back();
    const auto [begin, end] = search.event();
    // References and line ends are not byte for byte; all their bytes stand for each letter they give.
    const bool same = end - begin == static_cast<size_t>(length);
    element.text.append(text, length);
    for (int at = 0; at < length; ++at) {
      element.begins.push_back(same ? begin + at : begin);
      element.ends.push_back(same ? begin + at + 1 : end);
    }
  }
};

struct Reading {
  Secrets secrets;
  /// How much of the input is well-formed; all of it, or the reading failed there.
  size_t wellFormed;
};

/// `text` read as XML, as `XMLText` reads it, within a root of its own.
Reading readXML(std::string_view text, int layer) {
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) return {{}, 0};
  const std::string_view content = withoutDeclaration(text);
  const std::string document = std::string("<_>").append(content).append("</_>");
  SecretSearch search{parser.get(), 3 - (content.data() - text.data()), text.size(), layer, {}, {}};
  XML_SetUserData(parser.get(), &search);
  XML_SetElementHandler(parser.get(), SecretSearch::onStart, SecretSearch::onEnd);
  XML_SetCharacterDataHandler(parser.get(), SecretSearch::onText);
  if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK)
    return {std::move(search.secrets), text.size()};
  // What the elements still open hold is cut short: nobody reads it, and any of it may be a secret.
  const size_t failed = search.inputOffset(XML_GetCurrentByteIndex(parser.get()));
  for (const auto &element : search.open) {
    const size_t first = element.text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) search.secrets.emplace_back(element.begins[first], failed);
  }
  return {std::move(search.secrets), failed};
}

/// The secrets of a `reading` of `text`, and those that a reader of the log sees there besides: in the text between the
/// tags, where comments, processing instructions and the document type stand as they are, and where child elements
/// hold parts of a URL.
Secrets withWhatIsSeen(std::string_view text, Reading reading) {
  const Secrets seen = urlSecrets(text.substr(0, reading.wellFormed), true);
  reading.secrets.insert(reading.secrets.end(), seen.begin(), seen.end());
  return std::move(reading.secrets);
}

/// A text is read as whoever takes it will read it: as XML where it is, and otherwise as it stands.
Secrets secretsOfText(std::string_view text, int layer) {
  if (layer < kLayers && text.find_first_of("<&") != std::string_view::npos) {
    Reading reading = readXML(text, layer + 1);
    if (reading.wellFormed == text.size()) return withWhatIsSeen(text, std::move(reading));
  }
  return urlSecrets(text);
}

} // namespace

std::string redactedXML(std::string_view body) {
  Reading reading = readXML(body, 0);
  const size_t wellFormed = reading.wellFormed;
  const std::string text = masked(body.substr(0, wellFormed), withWhatIsSeen(body, std::move(reading)));
  return wellFormed < body.size() ? text + " [not well-formed from here]" : text;
}

std::string XMLText(std::string_view body, std::string_view tag) {
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) return "";
  TextSearch search{parser.get(), tag};
  XML_SetUserData(parser.get(), &search);
  XML_SetElementHandler(parser.get(), TextSearch::onStart, TextSearch::onEnd);
  XML_SetCharacterDataHandler(parser.get(), TextSearch::onText);
  // Inside a root of our own, the body needs no single root, and a document type is a syntax error.
  const std::string document = std::string("<_>").append(withoutDeclaration(body));
  XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
  return search.complete ? std::string(trimSpace(search.text)) : "";
}

std::string escaped(std::string_view text) {
  constexpr std::string_view kSpecial = "&'<>\"";
  constexpr std::string_view kReferences[] = {"&amp;", "&#39;", "&lt;", "&gt;", "&#34;"};
  std::string result;
  for (const char c : text) {
    const size_t index = kSpecial.find(c);
    index == std::string_view::npos ? result += c : result += kReferences[index];
  }
  return result;
}

std::string element(std::string_view name, std::string_view text) {
  return std::string("<").append(name).append(">").append(escaped(text)).append("</").append(name).append(">");
}

} // namespace Renda::upnp
