#include "gui/BusLink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>
#include <cstddef>
#include <cstring>
#include <utility>

namespace norvia {

namespace {

// Message types and header fields of the wire format.
constexpr quint8 kMethodCall = 1;
constexpr quint8 kMethodReturn = 2;
constexpr quint8 kError = 3;
constexpr quint8 kNoReplyExpected = 0x1;
constexpr quint8 kFieldPath = 1;
constexpr quint8 kFieldInterface = 2;
constexpr quint8 kFieldMember = 3;
constexpr quint8 kFieldReplySerial = 5;
constexpr quint8 kFieldDestination = 6;
constexpr quint8 kFieldSignature = 8;
constexpr int kFixedHeader = 16;
// An authentication line is a few dozen bytes.
constexpr int kLineLimit = 512;

int Aligned(qsizetype offset, int alignment) {
  return static_cast<int>((offset + alignment - 1) / alignment * alignment);
}

void Pad(QByteArray& bytes, int alignment) { bytes.append(Aligned(bytes.size(), alignment) - bytes.size(), '\0'); }

void AppendUint32(QByteArray& bytes, quint32 value) {
  char raw[4];
  qToLittleEndian(value, raw);
  bytes.append(raw, 4);
}

// A value of type s or o: length, UTF-8 bytes, nul.
void AppendText(QByteArray& bytes, const QByteArray& text) {
  Pad(bytes, 4);
  AppendUint32(bytes, static_cast<quint32>(text.size()));
  bytes.append(text);
  bytes.append('\0');
}

// Reads the wire format's values from `bytes`, bounded by its size.
class Reader {
 public:
  Reader(const QByteArray& bytes, bool little_endian) : bytes_(bytes), little_endian_(little_endian) {}
  qsizetype position() const { return position_; }
  void Seek(qsizetype position) { position_ = position; }
  bool Align(int alignment) {
    position_ = Aligned(position_, alignment);
    return position_ <= bytes_.size();
  }
  std::optional<quint8> Byte() {
    if (position_ >= bytes_.size()) return std::nullopt;
    return static_cast<quint8>(bytes_[position_++]);
  }
  std::optional<quint32> Uint32() {
    if (!Align(4) || bytes_.size() - position_ < 4) return std::nullopt;
    const char* raw = bytes_.constData() + position_;
    position_ += 4;
    return little_endian_ ? qFromLittleEndian<quint32>(raw) : qFromBigEndian<quint32>(raw);
  }
  std::optional<QByteArray> Bytes(qsizetype count) {
    if (count < 0 || bytes_.size() - position_ < count) return std::nullopt;
    const QByteArray part = bytes_.mid(position_, count);
    position_ += count;
    return part;
  }

 private:
  const QByteArray& bytes_;
  bool little_endian_;
  qsizetype position_ = 0;
};

// A value in an address: %-escapes stand for bytes.
QByteArray Unescaped(const QString& value) {
  const QByteArray text = value.toLatin1();
  QByteArray bytes;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      bool ok = false;
      const int byte = text.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        bytes.append(static_cast<char>(byte));
        i += 2;
        continue;
      }
    }
    bytes.append(text[i]);
  }
  return bytes;
}

// A byte string as an address value: bytes outside the plain set %-escaped.
QString Escaped(const QByteArray& value) {
  QString escaped;
  for (const char byte : value) {
    const auto c = static_cast<unsigned char>(byte);
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    escaped += plain ? QString(QChar(c)) : QStringLiteral("%%1").arg(c, 2, 16, QChar('0'));
  }
  return escaped;
}

// A connected socket to the unix socket `name` (in the abstract namespace or
// a path, bytes as the address has them: a path need not be UTF-8), or -1.
// A local connection is made or refused at once, never under way.
int ConnectedSocket(const QByteArray& name, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const qsizetype start = abstract ? 1 : 0;  // an abstract name follows a nul
  if (start + name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return -1;
  if (!abstract && name.contains('\0')) return -1;
  std::memcpy(address.sun_path + start, name.constData(), static_cast<size_t>(name.size()));
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + name.size());
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return -1;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0) return socket;
  ::close(socket);
  return -1;
}

}  // namespace

// Without a bus address the desktop is asked for none: the bus library would
// start a bus of its own for an X display. The address is taken byte for
// byte (Latin-1), so that a byte left unescaped comes back as it was.
QString SessionBusAddress() {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return QString::fromLatin1(address);
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return {};
  const QByteArray socket = runtime + "/bus";
  return QFileInfo::exists(QFile::decodeName(socket)) ? QStringLiteral("unix:path=") + Escaped(socket) : QString();
}

TBusBody& TBusBody::Uint32(quint32 value) {
  Align(4);
  AppendUint32(bytes_, value);
  return *this;
}

TBusBody& TBusBody::Int32(qint32 value) { return Uint32(static_cast<quint32>(value)); }

TBusBody& TBusBody::String(const QString& value) {
  AppendText(bytes_, value.toUtf8());
  return *this;
}

TBusBody& TBusBody::EmptyArray(int element_alignment) {
  Uint32(0);
  Align(element_alignment);  // even an empty array is padded to its first element
  return *this;
}

// The body follows a header padded to 8 bytes: its own offsets align alike.
void TBusBody::Align(int alignment) { Pad(bytes_, alignment); }

struct TBusLink::TMessage {
  quint8 type = 0;
  quint32 reply_serial = 0;
  QByteArray signature;
  QByteArray body;
  bool little_endian = true;
};

TBusLink::TBusLink() {
  open_deadline_.setSingleShot(true);
  call_deadline_.setSingleShot(true);
  connect(&open_deadline_, &QTimer::timeout, this, [this] { FinishOpen(Opened::TimedOut); });
  connect(&call_deadline_, &QTimer::timeout, this, [this] { FinishCall(std::nullopt); });
}

TBusLink::~TBusLink() { Drop(); }

void TBusLink::Open(const QString& address, std::function<void(Opened)> done) {
  Drop();
  for (const QStringView entry : QStringView(address).tokenize(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    if (entries_.size() == kEntryLimit) break;
    entries_.append(entry.toString());
  }
  opened_ = std::move(done);
  state_ = State::Connecting;
  open_deadline_.start(kOpenLimitMs);
  QMetaObject::invokeMethod(
      this, [this, attempt = attempt_] { if (attempt == attempt_) ConnectNext(); }, Qt::QueuedConnection);
}

void TBusLink::Drop() {
  ++attempt_;
  state_ = State::Closed;
  entries_.clear();
  connected_entry_.clear();
  input_.clear();
  opened_ = nullptr;
  answered_ = nullptr;
  call_serial_ = 0;
  open_deadline_.stop();
  call_deadline_.stop();
  DropSocket();
}

void TBusLink::DropSocket() {
  if (socket_ == nullptr) return;
  // Its own signal may be on the stack: it goes through the event loop, and
  // with this object at the latest.
  socket_->disconnect(this);
  socket_->abort();
  socket_->deleteLater();
  socket_ = nullptr;
}

void TBusLink::ConnectNext() {
  // A local connection is made or refused at once: the entries are tried in
  // one go.
  while (!entries_.isEmpty()) {
    const QString entry = entries_.takeFirst();
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon < 0 || entry.left(colon) != QLatin1String("unix")) continue;  // a transport not spoken here
    QByteArray name;
    bool abstract = false;
    for (const QString& pair : entry.mid(colon + 1).split(QLatin1Char(','))) {
      const QString key = pair.section(QLatin1Char('='), 0, 0);
      if (key == QLatin1String("path") || key == QLatin1String("abstract")) {
        name = Unescaped(pair.section(QLatin1Char('='), 1));
        abstract = key == QLatin1String("abstract");
      }
    }
    if (name.isEmpty()) continue;  // a listening address, of no use to connect to
    const int socket = ConnectedSocket(name, abstract);
    if (socket >= 0) {
      entries_.clear();
      connected_entry_ = entry;
      return Authenticate(socket);
    }
  }
  FinishOpen(Opened::Failed);
}

void TBusLink::Authenticate(int socket) {
  socket_ = new QLocalSocket(this);
  socket_->setReadBufferSize(kMessageLimit);  // a flood waits in the socket, not in memory
  connect(socket_, &QLocalSocket::readyRead, this, [this] { ReadSocket(); });
  connect(socket_, &QLocalSocket::errorOccurred, this, [this] { SocketFailed(); });
  connect(socket_, &QLocalSocket::disconnected, this, [this] { SocketFailed(); });
  if (!socket_->setSocketDescriptor(socket)) {
    ::close(socket);
    return FinishOpen(Opened::Failed);
  }
  state_ = State::Authenticating;
  const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::getuid()));
  socket_->write(QByteArray(1, '\0') + "AUTH EXTERNAL " + uid.toHex() + "\r\n");
}

void TBusLink::SocketFailed() {
  if (state_ == State::Open) {
    Lost();
  } else {
    FinishOpen(Opened::Failed);
  }
}

void TBusLink::ReadSocket() {
  input_.append(socket_->readAll());
  const bool sound = (state_ != State::Authenticating || ReadAuthentication()) && ReadMessages();
  if (!sound) state_ == State::Open ? Lost() : FinishOpen(Opened::Failed);
}

// The server's answer to EXTERNAL: OK, then the messages begin.
bool TBusLink::ReadAuthentication() {
  const qsizetype end = input_.indexOf("\r\n");
  if (end < 0) return input_.size() <= kLineLimit;
  const QByteArray line = input_.left(end);
  input_.remove(0, end + 2);
  if (line != "OK" && !line.startsWith("OK ")) return false;
  state_ = State::Registering;
  socket_->write("BEGIN\r\n");
  hello_serial_ = Write({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", {}, {}},
                        false);
  return true;
}

// Takes the whole messages from the input; false for one that breaks the
// format or the size limit.
bool TBusLink::ReadMessages() {
  while ((state_ == State::Registering || state_ == State::Open) && input_.size() >= kFixedHeader) {
    const char order = input_[0];
    if ((order != 'l' && order != 'B') || input_[3] != 1) return false;
    Reader reader(input_, order == 'l');
    reader.Seek(4);
    const quint32 body_size = *reader.Uint32();
    reader.Seek(12);
    const quint32 fields_size = *reader.Uint32();
    if (body_size > kMessageLimit || fields_size > kMessageLimit) return false;
    const int body_start = Aligned(kFixedHeader + fields_size, 8);
    const qsizetype size = body_start + static_cast<qsizetype>(body_size);
    if (size > kMessageLimit) return false;
    if (input_.size() < size) return true;

    TMessage message;
    message.type = static_cast<quint8>(input_[1]);
    message.little_endian = order == 'l';
    const QByteArray fields = input_.left(kFixedHeader + fields_size);
    Reader field(fields, message.little_endian);
    field.Seek(kFixedHeader);
    while (field.Align(8) && field.position() < fields.size()) {
      const std::optional<quint8> code = field.Byte();
      const std::optional<quint8> signature_size = field.Byte();
      if (!code || signature_size != 1) return false;
      const std::optional<QByteArray> signature = field.Bytes(2);
      if (!signature) return false;
      switch (signature->at(0)) {
        case 'y':
          if (!field.Byte()) return false;
          break;
        case 'u': case 'i': case 'b': {
          const std::optional<quint32> value = field.Uint32();
          if (!value) return false;
          if (*code == kFieldReplySerial) message.reply_serial = *value;
          break;
        }
        case 's': case 'o': {
          const std::optional<quint32> length = field.Uint32();
          if (!length || !field.Bytes(static_cast<qsizetype>(*length) + 1)) return false;
          break;
        }
        case 'g': {
          const std::optional<quint8> length = field.Byte();
          const std::optional<QByteArray> value = length ? field.Bytes(*length + 1) : std::nullopt;
          if (!value) return false;
          if (*code == kFieldSignature) message.signature = value->left(*length);
          break;
        }
        default:
          return false;
      }
    }
    message.body = input_.mid(body_start, body_size);
    input_.remove(0, size);
    Received(message);
  }
  return true;
}

void TBusLink::Received(const TMessage& message) {
  if (message.type != kMethodReturn && message.type != kError) return;  // signals and calls are not ours
  if (state_ == State::Registering && message.reply_serial == hello_serial_) {
    if (message.type == kMethodReturn) state_ = State::Open;
    FinishOpen(message.type == kMethodReturn ? Opened::Ready : Opened::Failed);
  } else if (state_ == State::Open && call_serial_ != 0 && message.reply_serial == call_serial_) {
    TBusAnswer answer;
    if (message.type == kMethodReturn && message.signature.startsWith('u')) {
      Reader body(message.body, message.little_endian);
      answer.leading = body.Uint32();
    }
    FinishCall(answer);
  }
}

quint32 TBusLink::Write(const TBusCall& call, bool no_reply) {
  const quint32 serial = ++serial_ != 0 ? serial_ : ++serial_;
  QByteArray message;
  message.append('l');
  message.append(static_cast<char>(kMethodCall));
  message.append(static_cast<char>(no_reply ? kNoReplyExpected : 0));
  message.append('\1');
  AppendUint32(message, static_cast<quint32>(call.body.bytes().size()));
  AppendUint32(message, serial);
  AppendUint32(message, 0);  // the size of the fields, known below
  auto field = [&message](quint8 code, char type, const QByteArray& value) {
    Pad(message, 8);
    message.append(static_cast<char>(code));
    message.append('\1');
    message.append(type);
    message.append('\0');
    if (type == 'g') {
      message.append(static_cast<char>(value.size()));
      message.append(value);
      message.append('\0');
    } else {
      AppendText(message, value);
    }
  };
  field(kFieldPath, 'o', call.path.toUtf8());
  field(kFieldInterface, 's', call.interface.toUtf8());
  field(kFieldMember, 's', call.member.toUtf8());
  field(kFieldDestination, 's', call.destination.toUtf8());
  if (!call.signature.isEmpty()) field(kFieldSignature, 'g', call.signature);
  qToLittleEndian(static_cast<quint32>(message.size() - kFixedHeader), message.data() + 12);
  Pad(message, 8);
  message.append(call.body.bytes());
  socket_->write(message);
  socket_->flush();  // what the socket takes now, without waiting
  return serial;
}

void TBusLink::Call(const TBusCall& call, std::function<void(std::optional<TBusAnswer>)> answered) {
  answered_ = std::move(answered);
  call_serial_ = IsOpen() ? Write(call, false) : 0;
  // Without a link the call fails through the event loop, as any other.
  call_deadline_.start(IsOpen() ? kReplyLimitMs : 0);
}

void TBusLink::Send(const TBusCall& call) {
  if (IsOpen()) Write(call, true);
}

void TBusLink::FinishOpen(Opened result) {
  std::function<void(Opened)> done = std::exchange(opened_, nullptr);
  open_deadline_.stop();
  if (result != Opened::Ready) Drop();
  if (done) done(result);
}

void TBusLink::FinishCall(std::optional<TBusAnswer> answer) {
  call_serial_ = 0;
  call_deadline_.stop();
  std::function<void(std::optional<TBusAnswer>)> answered = std::exchange(answered_, nullptr);
  if (answered) answered(answer);
}

void TBusLink::Lost() {
  std::function<void(std::optional<TBusAnswer>)> answered = std::exchange(answered_, nullptr);
  Drop();
  if (answered) answered(std::nullopt);
}

}  // namespace norvia
