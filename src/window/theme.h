#pragma once

#include <QString>
#include <QStringList>

class QApplication;

namespace qm {

// Looks for the theme `name` in each search folder (a folder <name> holding palette.ini), applies
// the Fusion style with its palette, and says whether it worked.
bool loadTheme(QApplication& app, const QStringList& searchPaths, const QString& name);

// Reads the style sheet file whole, as text in the system's default encoding, and applies it.
// Any failure leaves the application as it is.
void applyStyleSheet(QApplication& app, const QString& path);

} // namespace qm
