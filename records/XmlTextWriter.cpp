#include "records/XmlTextWriter.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/UsableProcessors.h"
#include "records/Cp1252.h"

namespace norvia {
namespace {

using Sink = std::function<void(std::string&)>;

enum class Context { kAttribute, kText, kMarkup, kCdata };

// How a byte is written. Most bytes are copied in runs; the others are looked at.
enum ByteClass : uint8_t {
  kCopy,
  kEnd,          // the 0 that ends the value
  kEntity,       // & < > and, in attribute values, "
  kReference,    // tab, line feed, carriage return where a reader would change them
  kNotAllowed,   // the other control characters: XML 1.0 has no form for them
  kMultiByte,    // the start of a UTF-8 sequence, or a stray byte of another encoding
  kBracket,      // ] in CDATA, which may begin the "]]>" that would end it
};

// In attribute values a reader turns tab and line breaks into blanks, in text
// it drops the carriage return: those are written as references. Comments,
// processing instructions and CDATA (kMarkup, kCdata) know no references.
constexpr std::array<ByteClass, 256> ByteClasses(Context context) {
  std::array<ByteClass, 256> table{};
  for (int c = 1; c < 32; ++c) table[c] = kNotAllowed;
  for (int c = 0x80; c < 256; ++c) table[c] = kMultiByte;
  table[0] = kEnd;
  table['\t'] = table['\n'] = table['\r'] = kCopy;
  if (context == Context::kCdata) table[']'] = kBracket;
  if (context == Context::kMarkup || context == Context::kCdata) return table;
  table['&'] = table['<'] = table['>'] = kEntity;
  table['\r'] = kReference;
  if (context == Context::kAttribute) {
    table['"'] = kEntity;
    table['\t'] = table['\n'] = kReference;
  }
  return table;
}
constexpr auto kAttributeBytes = ByteClasses(Context::kAttribute);
constexpr auto kTextBytes = ByteClasses(Context::kText);
constexpr auto kMarkupBytes = ByteClasses(Context::kMarkup);
constexpr auto kCdataBytes = ByteClasses(Context::kCdata);

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at `p`, or 0 when the bytes there are not
// UTF-8 (an overlong form, a surrogate, a cut sequence, beyond U+10FFFF).
// `p` points into a text ended by a 0 byte.
std::size_t Utf8Length(const unsigned char* p) {
  auto following = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
  const unsigned char lead = p[0];
  if (lead >= 0xC2 && lead <= 0xDF) return following(p[1]) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && following(p[2]) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && following(p[2]) && following(p[3]) ? 4 : 0;
  }
  return 0;
}

// U+FFFE and U+FFFF: UTF-8, but no characters of XML 1.0.
bool IsNonCharacter(const char* p, std::size_t length) {
  return length == 3 && std::memcmp(p, "\xEF\xBF", 2) == 0 && static_cast<unsigned char>(p[2]) >= 0xBE;
}

// The text being written, handed to the sink in pieces. A piece is handed on
// once it has reached kPieceSize at the start of a node; a name or a value
// longer than the room left is cut where the buffer is full, so that no
// piece outgrows its buffer, whatever the document holds.
class PieceText {
 public:
  // Small enough to stay in the cache, large enough for few writes.
  static constexpr std::size_t kPieceSize = 1 << 20;

  explicit PieceText(const Sink& sink) : sink_(sink) { text_.reserve(kCapacity); }

  void Append(const char* data, std::size_t size) {
    if (size <= kCapacity - text_.size()) [[likely]] {
      text_.append(data, size);
      return;
    }
    AppendCut(data, size);
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  template <std::size_t N>
  void Append(const char (&literal)[N]) {
    Append(literal, N - 1);
  }
  void Append(char c) {
    if (text_.size() == kCapacity) [[unlikely]] Flush();
    text_ += c;
  }

  bool Full() const { return text_.size() >= kPieceSize; }

  // Hands what has been written so far to the sink.
  void Flush() {
    if (!text_.empty()) sink_(text_);
    text_.clear();
    if (text_.capacity() < kCapacity) text_.reserve(kCapacity);
  }

 private:
  static constexpr std::size_t kCapacity = kPieceSize + kPieceSize / 4;

  // Fills the buffer, hands it on, and so on until the rest fits.
  [[gnu::noinline]] void AppendCut(const char* data, std::size_t size) {
    while (size > kCapacity - text_.size()) {
      const std::size_t part = kCapacity - text_.size();
      text_.append(data, part);
      data += part;
      size -= part;
      Flush();
    }
    text_.append(data, size);
  }

  const Sink& sink_;
  std::string text_;
};

// Appends the value as `classes` asks. Bytes that are not UTF-8 come from
// files an ANSI program wrote: they are taken as code page 1252, the
// program's former text encoding. Characters XML 1.0 cannot hold in any form
// become U+FFFD, so that every XML reader accepts the file. CDATA cannot
// hold "]]>": there the section is closed after "]]" and a new one opened.
void AppendEscaped(PieceText& out, const char* text, const std::array<ByteClass, 256>& classes) {
  const char* run = text;
  const char* p = text;
  for (;;) {
    auto c = static_cast<unsigned char>(*p);
    const ByteClass byteClass = classes[c];
    if (byteClass == kCopy) {
      ++p;
      continue;
    }
    if (byteClass == kEnd) break;
    std::size_t length = 1;
    ByteClass action = byteClass;
    if (byteClass == kBracket) {
      if (p[1] != ']' || p[2] != '>') {
        ++p;
        continue;
      }
      length = 3;
    } else if (byteClass == kMultiByte) {
      if (std::size_t sequence = Utf8Length(reinterpret_cast<const unsigned char*>(p)); sequence > 0) {
        if (!IsNonCharacter(p, sequence)) {
          p += sequence;
          continue;
        }
        length = sequence;
        action = kNotAllowed;
      }
    }
    out.Append(run, static_cast<std::size_t>(p - run));
    switch (action) {
      case kEntity:
        out.Append(c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&quot;");
        break;
      case kReference:
        out.Append("&#");
        out.Append(std::to_string(c));
        out.Append(';');
        break;
      case kNotAllowed: out.Append(kReplacementCharacter); break;
      case kBracket: out.Append("]]]]><![CDATA[>"); break;
      default: out.Append(Cp1252ToUtf8(std::string_view(p, 1))); break;
    }
    p += length;
    run = p;
  }
  out.Append(run, static_cast<std::size_t>(p - run));
}

void AppendAttributes(PieceText& out, pugi::xml_node node) {
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    out.Append(' ');
    out.Append(attribute.name());
    out.Append("=\"");
    AppendEscaped(out, attribute.value(), kAttributeBytes);
    out.Append('"');
  }
}

// The text is written as UTF-8 whatever encoding the file it was read from had.
void AppendDeclaration(PieceText& out, pugi::xml_node declaration) {
  out.Append("<?");
  out.Append(declaration.name());
  for (pugi::xml_attribute attribute = declaration.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    out.Append(' ');
    out.Append(attribute.name());
    out.Append("=\"");
    if (std::strcmp(attribute.name(), "encoding") == 0) {
      out.Append("UTF-8");
    } else {
      AppendEscaped(out, attribute.value(), kAttributeBytes);
    }
    out.Append('"');
  }
  out.Append("?>");
}

// Text of white space alone is written as references: a reader that drops
// the white space between elements (as ours does) keeps it then.
void AppendText(PieceText& out, const char* text) {
  if (*text != '\0' && text[std::strspn(text, " \t\n\r")] == '\0') {
    for (const char* p = text; *p; ++p) {
      out.Append("&#");
      out.Append(std::to_string(static_cast<int>(*p)));
      out.Append(';');
    }
    return;
  }
  AppendEscaped(out, text, kTextBytes);
}

bool HoldsText(pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return true;
  }
  return false;
}

// The children of a large element are written by several threads, in
// batches of this many consecutive children; an element with fewer than two
// batches is written by one. A thread is started for every two batches, up
// to kMaxThreads: starting one costs about as much as writing a batch.
constexpr std::size_t kBatchChildren = 512;
constexpr unsigned kMaxThreads = 4;

class TextWriter {
 public:
  // `threads`: how many threads may write the children of a large element;
  // 1 writes everything on this one.
  TextWriter(const Sink& sink, unsigned threads);

  void Write(const pugi::xml_document& document) {
    if (document.first_child().type() != pugi::node_declaration) out_.Append("<?xml version=\"1.0\"?>\n");
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
      WriteSubtree(node, 0);
    }
    out_.Flush();
  }

  // `first` and its siblings up to `end` (excluded), each with its subtree,
  // and what is left of the text handed on.
  void WriteRange(pugi::xml_node first, pugi::xml_node end, int depth) {
    for (pugi::xml_node node = first; node != end; node = node.next_sibling()) WriteSubtree(node, depth);
    out_.Flush();
  }

 private:
  // Walks the subtree without recursion: the depth of a file is not ours to choose.
  void WriteSubtree(pugi::xml_node root, int depth) {
    int inlineDepth = -1;  // depth of the element whose content is written as it stands
    pugi::xml_node node = root;
    for (;;) {
      if (out_.Full()) out_.Flush();
      const bool indented = inlineDepth < 0;
      if (node.type() == pugi::node_element && node.first_child()) {
        Indent(indented, depth);
        out_.Append('<');
        out_.Append(node.name());
        AppendAttributes(out_, node);
        out_.Append('>');
        if (indented && HoldsText(node)) inlineDepth = depth;
        if (inlineDepth < 0) out_.Append('\n');
        if (inlineDepth >= 0 || !WriteChildrenInParallel(node, depth + 1)) {
          node = node.first_child();
          ++depth;
          continue;
        }
        Close(node, depth, inlineDepth);
      } else {
        WriteLeaf(node, indented, depth);
      }
      // The subtree of `node` is complete: on to its next sibling, or up,
      // closing every element whose last child this was.
      for (;;) {
        if (node == root) return;
        if (pugi::xml_node next = node.next_sibling()) {
          node = next;
          break;
        }
        node = node.parent();
        --depth;
        Close(node, depth, inlineDepth);
      }
    }
  }

  // Writes the children of a large element on several threads. False when
  // the element is small, and nothing of the children is written then.
  bool WriteChildrenInParallel(pugi::xml_node parent, int depth);

  void Indent(bool indented, int depth) {
    if (!indented) return;
    for (int i = 0; i < depth; ++i) out_.Append('\t');
  }

  void Close(pugi::xml_node element, int depth, int& inlineDepth) {
    Indent(inlineDepth < 0, depth);
    out_.Append("</");
    out_.Append(element.name());
    out_.Append('>');
    if (inlineDepth == depth) inlineDepth = -1;
    if (inlineDepth < 0) out_.Append('\n');
  }

  void WriteLeaf(pugi::xml_node node, bool indented, int depth) {
    switch (node.type()) {
      case pugi::node_element:
        Indent(indented, depth);
        out_.Append('<');
        out_.Append(node.name());
        AppendAttributes(out_, node);
        out_.Append("/>");
        break;
      case pugi::node_pcdata: AppendText(out_, node.value()); break;
      case pugi::node_cdata:
        out_.Append("<![CDATA[");
        AppendEscaped(out_, node.value(), kCdataBytes);
        out_.Append("]]>");
        break;
      case pugi::node_comment:
        Indent(indented, depth);
        out_.Append("<!--");
        AppendEscaped(out_, node.value(), kMarkupBytes);
        out_.Append("-->");
        break;
      case pugi::node_pi:
        Indent(indented, depth);
        out_.Append("<?");
        out_.Append(node.name());
        if (*node.value()) {
          out_.Append(' ');
          AppendEscaped(out_, node.value(), kMarkupBytes);
        }
        out_.Append("?>");
        break;
      case pugi::node_declaration: AppendDeclaration(out_, node); break;
      case pugi::node_doctype:
        out_.Append("<!DOCTYPE ");
        AppendEscaped(out_, node.value(), kMarkupBytes);
        out_.Append('>');
        break;
      default: return;
    }
    if (indented) out_.Append('\n');
  }

  const Sink& sink_;
  PieceText out_;
  const unsigned threads_;
};

// Writes the children of one large element in batches, on this thread and
// on threads started for it. The batches' pieces go to the sink in order, on
// this thread, each as soon as every piece before it has gone, so that the
// file is written while later batches are still being built. This thread
// writes the batch that is due itself whenever no other thread has taken it
// yet: the first batch while the others start, and all of them when none
// can be started or none gets a processor soon. A thread that runs ahead
// waits once a few pieces are waiting: the memory stays a few pieces
// whatever the size of the element. A thread ends when no batch is left to
// take, so that little is left to wait for once the last piece has gone.
class BatchWriters {
 public:
  // `starts`: the first child of each batch, at `depth`.
  BatchWriters(const Sink& sink, std::vector<pugi::xml_node> starts, int depth)
      : sink_(sink), starts_(std::move(starts)), depth_(depth), batches_(starts_.size()) {}
  // Stops the threads, also when the writing ended with an exception.
  ~BatchWriters() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    writers_may_go_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  BatchWriters(const BatchWriters&) = delete;
  BatchWriters& operator=(const BatchWriters&) = delete;

  // Writes every batch and hands its text to the sink, with the help of up
  // to `maxThreads` threads.
  void Write(unsigned maxThreads) {
    next_batch_ = 1;  // the first batch is kept for this thread, which writes it while the others start
    const std::size_t wanted = std::min<std::size_t>(maxThreads, starts_.size() / 2);
    while (threads_.size() < wanted) {
      try {
        threads_.emplace_back([this] { WriteBatches(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the others do the work
      }
    }
    HandOn();
  }

 private:
  // Pieces that may wait at once in all batches; the batch whose pieces go
  // to the sink now may always add one more.
  static constexpr std::size_t kMaxWaiting = 2 * kMaxThreads;

  struct Batch {
    std::deque<std::string> pieces;
    bool written = false;
  };

  // A thread: takes the next batch until none is left or the writing ends.
  void WriteBatches() {
    try {
      std::size_t batch = 0;
      const Sink queue = [this, &batch](std::string& piece) { Queue(batch, piece); };
      std::optional<TextWriter> writer;
      for (;;) {
        {
          std::lock_guard lock(mutex_);
          if (stopping_ || next_batch_ == starts_.size()) return;
          batch = next_batch_++;
        }
        if (!writer) writer.emplace(queue, 1);
        writer->WriteRange(starts_[batch], End(batch), depth_);
        std::lock_guard lock(mutex_);
        batches_[batch].written = true;
        if (batch == handing_) piece_ready_.notify_one();
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stopping_ = true;
      }
      piece_ready_.notify_one();
      writers_may_go_.notify_all();
    }
  }

  // Takes a piece of the batch, and leaves a spare buffer in its place.
  void Queue(std::size_t batch, std::string& piece) {
    std::unique_lock lock(mutex_);
    ++blocked_;
    writers_may_go_.wait(lock, [&] {
      return stopping_ || (batch == handing_ ? batches_[batch].pieces.size() < 2 : waiting_ < kMaxWaiting);
    });
    --blocked_;
    if (stopping_) {
      piece.clear();
      return;
    }
    batches_[batch].pieces.push_back(std::move(piece));
    ++waiting_;
    piece.clear();
    if (!spare_.empty()) {
      piece.swap(spare_.back());
      spare_.pop_back();
    }
    if (batch == handing_) piece_ready_.notify_one();
  }

  // Hands the pieces to the sink in order, writing the batches that no
  // thread has taken; throws what a thread threw.
  void HandOn() {
    std::optional<TextWriter> writer;  // for the batches written here
    for (std::size_t batch = 0; batch < batches_.size(); ++batch) {
      for (;;) {
        std::string piece;
        {
          std::unique_lock lock(mutex_);
          const bool here = batch == 0 || next_batch_ == batch;
          if (here && batch > 0) ++next_batch_;
          piece_ready_.wait(lock, [&] {
            return failure_ || here || !batches_[batch].pieces.empty() || batches_[batch].written;
          });
          if (failure_) std::rethrow_exception(failure_);
          if (here) {
            lock.unlock();
            if (!writer) writer.emplace(sink_, 1);
            writer->WriteRange(starts_[batch], End(batch), depth_);
            lock.lock();
          }
          const bool done = batches_[batch].pieces.empty();
          if (done) {
            ++handing_;
          } else {
            piece.swap(batches_[batch].pieces.front());
            batches_[batch].pieces.pop_front();
            --waiting_;
          }
          if (blocked_ > 0) writers_may_go_.notify_all();
          if (done) break;
        }
        sink_(piece);
        if (piece.capacity() > 0) {
          piece.clear();
          std::lock_guard lock(mutex_);
          spare_.push_back(std::move(piece));
        }
      }
    }
  }

  // Where the batch ends: at the first child of the next one.
  pugi::xml_node End(std::size_t batch) const {
    return batch + 1 < starts_.size() ? starts_[batch + 1] : pugi::xml_node();
  }

  const Sink& sink_;
  // The element being written: the first child of each batch, their depth.
  // Fixed before any thread starts.
  const std::vector<pugi::xml_node> starts_;
  const int depth_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable piece_ready_;     // for HandOn: a piece or the end of its batch
  std::condition_variable writers_may_go_;  // for the threads: room for a piece, or the end
  std::vector<Batch> batches_;
  std::size_t next_batch_ = 0;  // the next batch to be taken, by a thread or by HandOn
  std::size_t handing_ = 0;     // the batch whose pieces go to the sink now
  std::size_t waiting_ = 0;     // pieces waiting in all batches
  std::size_t blocked_ = 0;     // threads waiting for room for a piece
  std::vector<std::string> spare_;
  std::exception_ptr failure_;
  bool stopping_ = false;
};

TextWriter::TextWriter(const Sink& sink, unsigned threads) : sink_(sink), out_(sink), threads_(threads) {}

bool TextWriter::WriteChildrenInParallel(pugi::xml_node parent, int depth) {
  if (threads_ < 2) return false;
  std::vector<pugi::xml_node> starts;
  std::size_t children = 0;
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (children++ % kBatchChildren == 0) starts.push_back(child);
  }
  if (starts.size() < 2) return false;
  out_.Flush();  // what comes before the children
  BatchWriters(sink_, std::move(starts), depth).Write(threads_);
  return true;
}

}  // namespace

void WriteXmlText(const pugi::xml_document& document, const Sink& sink) {
  const unsigned threads = std::min(kMaxThreads, UsableProcessors());
  TextWriter(sink, threads).Write(document);
}

}  // namespace norvia
