// Access keys for the Qt front: every entry of a menu and every button of a
// window gets a letter of its own caption (a word's first letter where it can,
// else any letter or digit not taken by a sibling), so that Alt and that
// letter reach it; captions stay as the model has them apart from the marked
// letter. Internal to the Qt front.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace blinket {

// For each caption, the byte position of its access key, or -1 when none is
// left ("-" lines and captions without a free letter get none).
std::vector<int> AccessKeyPositions(const std::vector<std::string>& captions);

// The caption as Qt's text with the key at position marked ("&Refresh Image
// List"); an "&" of the caption itself stays one.
QString WithAccessKey(const std::string& caption, int position);

}  // namespace blinket
