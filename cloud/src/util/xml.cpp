#include "util/xml.h"

#include "base/utf8.h"
#include "util/xml_encoding.h"
#include "util/xml_mending.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <utility>

namespace Cloud {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
/// Far deeper than any answer of a service, and a bound on what reading the document holds.
constexpr size_t kMaxDepth = 10'000;
/// The most that the elements being kept may take, and apart from them what expat holds while it reads.
constexpr size_t kMaxHeld = 16 << 20;
/// A text read whole is handed to expat in slices at least this long, and one that arrives as soon as it has come: both
/// at least as long as the markup that expat has begun but not finished reading, which it reads again from its start
/// with each slice, and which would take time of the square of its length if it came in small pieces.
constexpr size_t kSlice = 64 << 10;

} // namespace

struct Xml::Tree {
  struct Node {
    uint32_t name = 0, nameSize = 0, text = 0, textSize = 0;
    uint32_t firstChild = kNone, lastChild = kNone, next = kNone;
  };

  std::string_view slice(uint32_t at, uint32_t size) const { return std::string_view(chars).substr(at, size); }
  std::string_view name(uint32_t node) const { return slice(nodes[node].name, nodes[node].nameSize); }
  size_t cost() const { return chars.size() + nodes.size() * sizeof(Node); }

  /// The names and texts of the nodes.
  std::string chars;
  std::vector<Node> nodes;
};

namespace {

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

uint32_t offset(size_t at) { return static_cast<uint32_t>(at); }

/// Builds elements from the parser's events, keeping of each its first text.
class Builder {
public:
  /// From now on into `tree`, under its node 0 when that is `open`, or with the next element as node 0.
  void reset(Xml::Tree &tree, bool open) {
    tree_ = &tree;
    open_.clear();
    if (open) open_.push_back({0});
  }
  /// A child of the innermost open element, or the first element of the tree.
  void open(std::string_view name);
  void close();
  void characters(std::string_view text);
  /// A comment or a processing instruction, which ends a run of text.
  void markup() {
    if (!open_.empty()) endRun(open_.back());
  }
  void openData();
  void closeData();

private:
  struct Open {
    uint32_t node;
    /// The runs of text, CDATA sections and elements in it so far.
    uint32_t children = 0;
    /// Where the run or the section being read began.
    uint32_t from = 0;
    bool decided = false, inRun = false, inData = false, keepsBlank = false;
  };

  Xml::Tree::Node &node(const Open &element) { return tree_->nodes[element.node]; }
  void endRun(Open &element);
  void take(Open &element, bool decided) {
    element.decided = decided;
    node(element).text = element.from;
    node(element).textSize = offset(tree_->chars.size() - element.from);
  }

  Xml::Tree *tree_ = nullptr;
  std::vector<Open> open_;
};

void Builder::open(std::string_view name) {
  const uint32_t index = offset(tree_->nodes.size());
  if (!open_.empty()) {
    Open &parent = open_.back();
    endRun(parent);
    ++parent.children;
    Xml::Tree::Node &up = node(parent);
    (up.lastChild == kNone ? up.firstChild : tree_->nodes[up.lastChild].next) = index;
    up.lastChild = index;
  }
  Xml::Tree::Node &added = tree_->nodes.emplace_back();
  added.name = offset(tree_->chars.size());
  added.nameSize = offset(name.size());
  tree_->chars += name;
  open_.push_back({index});
}

void Builder::close() {
  Open &element = open_.back();
  endRun(element);
  if (!element.decided && !(element.keepsBlank && element.children == 1)) node(element).textSize = 0;
  open_.pop_back();
}

void Builder::characters(std::string_view text) {
  Open &element = open_.back();
  if (element.decided) return;
  if (!element.inData && !std::exchange(element.inRun, true)) {
    element.from = offset(tree_->chars.size());
    ++element.children;
  }
  tree_->chars += text;
}

void Builder::openData() {
  Open &element = open_.back();
  endRun(element);
  if (element.decided) return;
  ++element.children;
  element.inData = true;
  element.from = offset(tree_->chars.size());
}

void Builder::closeData() {
  Open &element = open_.back();
  if (std::exchange(element.inData, false)) take(element, true);
}

void Builder::endRun(Open &element) {
  if (!std::exchange(element.inRun, false)) return;
  const bool blank = isBlank(std::string_view(tree_->chars).substr(element.from));
  if (!blank || element.children == 1) {
    element.keepsBlank = blank;
    take(element, !blank);
  } else {
    tree_->chars.resize(element.from);
  }
}

/// What expat holds for one parser: the allocations made while one of its calls runs on this thread.
struct Holding {
  size_t bytes = 0;
  bool refused = false;
};

thread_local Holding *holding = nullptr;

/// Counts what the parser's calls allocate while it lives.
class Charge {
public:
  explicit Charge(Holding &counted) : outer_(std::exchange(holding, &counted)) {}
  ~Charge() { holding = outer_; }
  Charge(const Charge &) = delete;
  Charge &operator=(const Charge &) = delete;

private:
  Holding *const outer_;
};

struct alignas(std::max_align_t) BlockHead {
  size_t size;
};

bool mayGrow(size_t more) {
  if (!holding || more <= kMaxHeld - std::min(holding->bytes, kMaxHeld)) return true;
  holding->refused = true;
  return false;
}

void *reallocate(void *block, size_t size) {
  BlockHead *head = block ? static_cast<BlockHead *>(block) - 1 : nullptr;
  const size_t old = head ? head->size : 0;
  if (size > old && !mayGrow(size - old)) return nullptr;
  auto *moved = static_cast<BlockHead *>(std::realloc(head, sizeof(BlockHead) + size));
  if (!moved) return nullptr;
  moved->size = size;
  if (holding) holding->bytes = holding->bytes - std::min(holding->bytes, old) + size;
  return moved + 1;
}

void *allocate(size_t size) { return reallocate(nullptr, size); }

void release(void *block) {
  if (!block) return;
  BlockHead *head = static_cast<BlockHead *>(block) - 1;
  if (holding) holding->bytes -= std::min(holding->bytes, head->size);
  std::free(head);
}

constexpr XML_Memory_Handling_Suite kCounted{allocate, reallocate, release};

std::string_view localName(const XML_Char *qualified) {
  const std::string_view name(qualified);
  return name.substr(name.find(':') + 1);
}

} // namespace

/// Expat, and what is built from its events: the whole document, or one child of its top element after another.
class XmlParser {
public:
  /// For the whole document.
  XmlParser() : whole_(true) { setUp(); }
  XmlParser(std::string top, std::vector<std::string> containers, std::function<bool(const Xml &)> visit)
      : whole_(false), top_(std::move(top)), containers_(std::move(containers)), visit_(std::move(visit)) {
    setUp();
  }
  ~XmlParser() {
    const Charge charge(holding_);
    XML_ParserFree(parser_);
  }
  XmlParser(const XmlParser &) = delete;
  XmlParser &operator=(const XmlParser &) = delete;

  Xml document(std::string_view text);
  bool feed(std::string_view bytes);
  std::string finish();

private:
  void setUp();
  /// Whether no more is to be read.
  bool over() const { return done_ || stopped_ || !fault_.empty(); }
  /// Of the markup that expat has begun but not finished reading.
  size_t unfinished() const { return given_ - readUpTo_; }
  void parse(std::string_view bytes, bool last);
  void fail(std::string why);
  /// Notes how far the parser has come, and whether the event is still to be handled.
  bool reached();
  /// Calls `handler` with the parser of `data`, unless the event comes after the end.
  template <class Handler>
  static void handle(void *data, const Handler &handler);
  void markup();
  bool building() const { return whole_ || building_; }
  void start(std::string_view name);
  void end();
  void beginItem();
  void checkSize();

  const bool whole_;
  const std::string top_;
  const std::vector<std::string> containers_;
  const std::function<bool(const Xml &)> visit_;
  Holding holding_;
  XML_Parser parser_ = nullptr;
  std::shared_ptr<Xml::Tree> tree_;
  Builder builder_;
  size_t depth_ = 0, itemDepth_ = 0;
  bool building_ = false, inContainer_ = false, done_ = false, stopped_ = false;
  std::string fault_;
  /// By a visitor, to be thrown again once expat has returned.
  std::exception_ptr thrown_;
  /// What has come but has not been given to expat.
  std::string pending_;
  /// Bytes given to expat, and the end of the last event that it reported.
  size_t given_ = 0, readUpTo_ = 0;
  /// Once the first bytes have come.
  std::optional<XmlDecoder> decoder_;
  XmlMending mending_;
};

void XmlParser::setUp() {
  {
    const Charge charge(holding_);
    parser_ = XML_ParserCreate_MM(nullptr, &kCounted, nullptr);
  }
  if (!parser_) throw std::bad_alloc();
  if (whole_) {
    tree_ = std::make_shared<Xml::Tree>();
    tree_->nodes.emplace_back();
    builder_.reset(*tree_, true);
  }
  XML_SetUserData(parser_, this);
  // What expat reads is UTF-8 by now, and any declaration that it had is blanks.
  XML_SetEncoding(parser_, "UTF-8");
  // So that an entity that the document does not declare is skipped rather than a fault: a server that writes one
  // means HTML's, or the text as it stands.
  XML_UseForeignDTD(parser_, XML_TRUE);
  XML_SetSkippedEntityHandler(parser_, [](void *data, const XML_Char *name, int parameter) {
    handle(data, [&](XmlParser &parser) {
      if (parameter || !parser.building()) return;
      std::string text;
      if (const auto character = htmlCharacter(name))
        Util::appendCharacter(text, *character);
      else
        text = "&" + std::string(name) + ";";
      parser.builder_.characters(text);
      parser.checkSize();
    });
  });
  XML_SetElementHandler(
      parser_,
      [](void *data, const XML_Char *name, const XML_Char **) {
        handle(data, [&](XmlParser &parser) { parser.start(localName(name)); });
      },
      [](void *data, const XML_Char *) { handle(data, [](XmlParser &parser) { parser.end(); }); });
  XML_SetCharacterDataHandler(parser_, [](void *data, const XML_Char *text, int size) {
    handle(data, [&](XmlParser &parser) {
      if (!parser.building()) return;
      parser.builder_.characters({text, static_cast<size_t>(size)});
      parser.checkSize();
    });
  });
  XML_SetCommentHandler(parser_, [](void *data, const XML_Char *) { handle(data, &XmlParser::markup); });
  XML_SetProcessingInstructionHandler(
      parser_, [](void *data, const XML_Char *, const XML_Char *) { handle(data, &XmlParser::markup); });
  XML_SetCdataSectionHandler(
      parser_,
      [](void *data) {
        handle(data, [](XmlParser &parser) {
          if (parser.building()) parser.builder_.openData();
        });
      },
      [](void *data) {
        handle(data, [](XmlParser &parser) {
          if (parser.building()) parser.builder_.closeData();
        });
      });
  // Only so that the progress through declarations and blanks between elements is known.
  XML_SetDefaultHandlerExpand(parser_, [](void *data, const XML_Char *, int) { handle(data, [](XmlParser &) {}); });
}

template <class Handler>
void XmlParser::handle(void *data, const Handler &handler) {
  XmlParser &parser = *static_cast<XmlParser *>(data);
  if (!parser.reached()) return;
  // Nothing may be thrown through expat.
  try {
    std::invoke(handler, parser);
  } catch (...) {
    parser.thrown_ = std::current_exception();
    XML_StopParser(parser.parser_, XML_FALSE);
  }
}

void XmlParser::markup() {
  if (building()) builder_.markup();
}

bool XmlParser::reached() {
  const XML_Index at = XML_GetCurrentByteIndex(parser_);
  if (at >= 0) readUpTo_ = std::max(readUpTo_, static_cast<size_t>(at) + XML_GetCurrentByteCount(parser_));
  return !over();
}

void XmlParser::parse(std::string_view bytes, bool last) {
  if (!decoder_) {
    decoder_.emplace(bytes);
    if (!decoder_->refusal().empty()) fault_ = decoder_->refusal();
  }
  if (over()) return;
  std::string decoded, mended;
  bytes = mending_.mended(decoder_->decoded(bytes, last, decoded), last, mended);
  const Charge charge(holding_);
  given_ += bytes.size();
  const XML_Status status = XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), last);
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  if (status == XML_STATUS_OK || over()) return;
  if (holding_.refused)
    fault_ = "reading it would hold more than " + std::to_string(kMaxHeld >> 20) + " MiB at once";
  else
    fault_ = std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
             std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
             std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
}

void XmlParser::fail(std::string why) {
  if (fault_.empty()) fault_ = std::move(why);
  XML_StopParser(parser_, XML_FALSE);
}

void XmlParser::start(std::string_view name) {
  if (++depth_ > kMaxDepth) return fail("it nests more than " + std::to_string(kMaxDepth) + " deep");
  if (building()) {
    builder_.open(name);
  } else if (depth_ == 1) {
    if (name != top_) fail("its top element is " + std::string(name));
  } else if (depth_ == 2 && std::ranges::find(containers_, name) != containers_.end()) {
    inContainer_ = true;
  } else if (depth_ == 2 || inContainer_) {
    beginItem();
    builder_.open(name);
    building_ = true;
    itemDepth_ = depth_;
  }
  checkSize();
}

void XmlParser::end() {
  const size_t depth = depth_--;
  if (building()) builder_.close();
  if (whole_) return;
  if (building_ && depth == itemDepth_) {
    building_ = false;
    if (!visit_(Xml(tree_, 0))) {
      stopped_ = true;
      XML_StopParser(parser_, XML_FALSE);
    }
  } else if (!building_ && depth == 2) {
    inContainer_ = false;
  } else if (depth == 1) {
    done_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }
}

void XmlParser::beginItem() {
  // A visitor that kept the last element keeps its tree.
  if (!tree_ || tree_.use_count() > 1 || tree_->chars.capacity() > kSlice) {
    tree_ = std::make_shared<Xml::Tree>();
  } else {
    tree_->chars.clear();
    tree_->nodes.clear();
  }
  builder_.reset(*tree_, false);
}

void XmlParser::checkSize() {
  if (tree_ && tree_->cost() > kMaxHeld)
    fail((whole_ ? "it would take more than " : "an element of it would take more than ") +
         std::to_string(kMaxHeld >> 20) + " MiB to hold");
}

Xml XmlParser::document(std::string_view text) {
  do {
    const size_t size = std::min(text.size(), std::max(kSlice, unfinished()));
    parse(text.substr(0, size), size == text.size());
    text.remove_prefix(size);
  } while (!text.empty() && !over());
  return over() ? Xml() : Xml(tree_, 0);
}

bool XmlParser::feed(std::string_view bytes) {
  if (over()) return false;
  pending_ += bytes;
  // So that the answer is read up to its end as soon as it has come, whether or not more would come after it.
  if ((decoder_ || XmlDecoder::canJudge(pending_)) && pending_.size() >= unfinished()) {
    parse(pending_, false);
    pending_.clear();
  }
  return !over();
}

std::string XmlParser::finish() {
  if (!over()) parse(pending_, true);
  std::string().swap(pending_);
  if (!over()) fault_ = "it ends before its top element does";
  return fault_;
}

Xml Xml::parse(std::string_view text) { return XmlParser().document(text); }

std::string_view Xml::name() const { return tree_ ? tree_->name(node_) : ""; }

Xml Xml::operator[](std::string_view name) const {
  Xml found;
  each(name, [&](const Xml &child) {
    found = child;
    return false;
  });
  return found;
}

bool Xml::each(std::string_view name, const std::function<bool(const Xml &)> &visit) const {
  if (!tree_) return true;
  for (uint32_t child = tree_->nodes[node_].firstChild; child != kNone; child = tree_->nodes[child].next)
    if (tree_->name(child) == name && !visit(Xml(tree_, child))) return false;
  return true;
}

std::string Xml::text() const {
  if (!tree_) return "";
  const Tree::Node &node = tree_->nodes[node_];
  return std::string(tree_->slice(node.text, node.textSize));
}

XmlReader::XmlReader(std::string top, std::vector<std::string> containers, std::function<bool(const Xml &)> visit)
    : parser_(std::make_unique<XmlParser>(std::move(top), std::move(containers), std::move(visit))) {}

XmlReader::~XmlReader() = default;

bool XmlReader::feed(std::string_view bytes) { return parser_->feed(bytes); }

std::string XmlReader::finish() { return parser_->finish(); }

} // namespace Cloud
