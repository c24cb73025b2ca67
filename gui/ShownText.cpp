#include "gui/ShownText.h"

namespace norvia {

QString ShownText(const QString& text, qsizetype most) {
  if (text.size() <= most) return text;
  if (most > 0 && text[most - 1].isHighSurrogate()) --most;
  return text.left(most) + QChar(0x2026);
}

}  // namespace norvia
