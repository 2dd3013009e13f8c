#pragma once

#include <QString>
#include <QStringList>

class AppContext;
class QApplication;

namespace qm {

// Looks for the theme `name` in each search folder (a folder <name> holding palette.ini), applies
// the Fusion style with its palette, and says whether it worked.
bool loadTheme(QApplication& app, const QStringList& searchPaths, const QString& name);

// Reads the style sheet file whole, as text in the system's default encoding, and applies it.
// Any failure leaves the application as it is.
void applyStyleSheet(QApplication& app, const QString& path);

// Start-up look: the theme "dark" from the shipped themes folder (a trace line when it cannot be
// loaded), then the shipped style sheet (silently skipped when it cannot be read).
void applyThemeAndStyle(const AppContext& context, QApplication& app);

} // namespace qm
