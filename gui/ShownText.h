#pragma once
// Stored texts as the windows show them. A stored value may be of any length
// (the data base takes what its file holds); a window lays out only a bounded
// start of it, so that one value cannot hold the window up.
#include <QString>

namespace norvia {

// The text's first `most` characters and an ellipsis where there is more; a
// character outside the basic plane is never cut in two.
QString ShownText(const QString& text, qsizetype most);

}  // namespace norvia
