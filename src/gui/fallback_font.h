#pragma once

#include <QString>

namespace qendral {

// Lets a face shipped with the program stand in for `face` where the system lacks it: loads
// every .ttf file of `folder` into the application and makes the first family they hold the
// substitute Qt takes wherever `face` is asked for (by a style sheet, too). Does nothing where
// the system has `face`. The family that stands in; empty when none was needed or loaded.
QString stand_in_for_face(const QString& face, const QString& folder);

} // namespace qendral
