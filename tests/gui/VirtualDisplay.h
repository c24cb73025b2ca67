#pragma once
// An X server of a test's own (Xvfb), and what the server itself tells of the
// windows on it: a test that must know a program's window is up asks the
// display instead of guessing from the program's files.
#include <xcb/xcb.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdlib>
#include <string>

namespace norvia::test {

// An X display of our own: a program runs on it on a real platform (the one
// that brings Qt's accessibility bridge, too).
class VirtualDisplay {
 public:
  static constexpr int kLimitMs = 15000;

  VirtualDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    server_.setProcessEnvironment(environment);
    // Without -noreset the server starts afresh whenever its last client
    // leaves, and refuses the connections that come meanwhile: a program
    // started then would find no display.
    server_.start("Xvfb", {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    if (server_.waitForStarted(kLimitMs) && server_.waitForReadyRead(kLimitMs)) {
      name_ = ":" + QString::fromUtf8(server_.readLine()).trimmed();
    }
  }
  ~VirtualDisplay() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    server_.kill();
    server_.waitForFinished(kLimitMs);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const QString& name() const { return name_; }

  // Whether the display shows a top-level window of the title `title`, as
  // the X server itself has it.
  bool Shows(const std::string& title) {
    if (connection_ == nullptr) connection_ = xcb_connect(name_.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
    if (tree == nullptr) return false;
    bool shown = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
      shown = Mapped(connection_, children[i]) && Title(connection_, children[i]) == title;
    }
    std::free(tree);
    return shown;
  }

 private:
  static bool Mapped(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool mapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return mapped;
  }
  static std::string Title(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string title;
    if (property != nullptr) {
      title.assign(static_cast<const char*>(xcb_get_property_value(property)),
                   static_cast<std::size_t>(xcb_get_property_value_length(property)));
    }
    std::free(property);
    return title;
  }

  QProcess server_;
  QString name_;
  xcb_connection_t* connection_ = nullptr;  // made at the first look, kept
};

}  // namespace norvia::test
