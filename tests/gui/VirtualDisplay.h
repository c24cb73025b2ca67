#pragma once
// An X server of a test's own (Xvfb), and what the server itself tells of the
// windows on it: a test that must know a program's window is up asks the
// display instead of guessing from the program's files.
#include <xcb/xcb.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdint>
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
  bool Shows(const std::string& title) { return FindShown(title) != XCB_WINDOW_NONE; }

  // Minimises the shown window of the title `title` as a window manager does
  // (there is none on this display): its WM_STATE becomes iconic. False when
  // no such window is shown.
  bool Minimise(const std::string& title) {
    const xcb_window_t window = FindShown(title);
    if (window == XCB_WINDOW_NONE) return false;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 8, "WM_STATE"), nullptr);
    if (atom == nullptr) return false;
    constexpr std::uint32_t kIconicState[2] = {3, XCB_WINDOW_NONE};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32, 2, kIconicState);
    std::free(atom);
    return xcb_flush(connection_) > 0;
  }

 private:
  // The shown top-level window of the title `title`, or none.
  xcb_window_t FindShown(const std::string& title) {
    if (connection_ == nullptr) connection_ = xcb_connect(name_.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) return XCB_WINDOW_NONE;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
    if (tree == nullptr) return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_WINDOW_NONE; ++i) {
      if (MapState(connection_, children[i]) == XCB_MAP_STATE_VIEWABLE && Title(connection_, children[i]) == title) found = children[i];
    }
    std::free(tree);
    return found;
  }
  static std::uint8_t MapState(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const std::uint8_t state = attributes != nullptr ? attributes->map_state : std::uint8_t{XCB_MAP_STATE_UNMAPPED};
    std::free(attributes);
    return state;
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
