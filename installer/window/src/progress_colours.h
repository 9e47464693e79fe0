#pragma once
// The progress bar's colours in the two states of the text over it. The text lies over the
// filled and the empty part of the bar alike, so in each state its colour keeps a contrast of
// at least 4.5:1 against both. Set through palettes, so the label keeps its font.

class QLabel;
class QProgressBar;

namespace installer {

void ApplyProgressColours(QProgressBar* bar, QLabel* label, bool failed);

}  // namespace installer
