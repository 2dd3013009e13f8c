/*
 * Gives the application its start-up look: a palette read from an ini file on top of the Fusion
 * style, then a style sheet. loadTheme fills a local palette through setColors and hands style and
 * palette to the application only once the active colours have been read, so a failed theme
 * changes nothing. The style sheet is applied whether or not the theme was loaded.
 */
#include "theme.h"

#include "common/trace.h"
#include "window/appcontext.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTextCodec>

namespace qm {

namespace {

// Ties a key of palette.ini to the palette role it colours.
struct RoleName {
    const char* name;
    QPalette::ColorRole role;
};

// Only these keys are looked up; another key in the file has no effect.
const RoleName roles[] = {
    {"Window", QPalette::Window},
    {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"AlternateBase", QPalette::AlternateBase},
    {"ToolTipBase", QPalette::ToolTipBase},
    {"ToolTipText", QPalette::ToolTipText},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},
    {"BrightText", QPalette::BrightText},
    {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText},
    {"Link", QPalette::Link},
    {"PlaceholderText", QPalette::PlaceholderText},
    {"Light", QPalette::Light},
    {"Midlight", QPalette::Midlight},
    {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},
    {"Shadow", QPalette::Shadow},
};

// Reads the colours of the ini group the caller has opened into one colour group of the palette. A
// key that is absent or empty keeps the colour already there. False means an unreadable colour or
// no colour at all; roles set before the unreadable one stay changed in the palette passed in.
bool setColors(QPalette& palette, QSettings& ini, QPalette::ColorGroup group) {
    bool any = false;
    for (const RoleName& r : roles) {
        const QString value = ini.value(QLatin1String(r.name)).toString();
        if (value.isEmpty())
            continue;
        const QColor color(value);
        if (!color.isValid())
            return false;
        palette.setColor(group, r.role, color);
        any = true;
    }
    return any;
}

} // namespace

bool loadTheme(QApplication& app, const QStringList& searchPaths, const QString& name) {
    for (const QString& dir : searchPaths) {
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral("/palette.ini");
        // Only a missing file moves the search to the next folder. Once a palette.ini is found it
        // decides the result, even if it cannot be used.
        if (!QFileInfo(file).isFile())
            continue;
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            return false;
        // Owned here until setStyle takes it over, so a failure in between has to delete it.
        QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        if (!fusion)
            return false;
        QPalette palette = fusion->standardPalette();
        ini.beginGroup(QStringLiteral("Active"));
        // An unfocused window looks the same as a focused one.
        bool ok = setColors(palette, ini, QPalette::Active) &&
                  setColors(palette, ini, QPalette::Inactive);
        ini.endGroup();
        ini.beginGroup(QStringLiteral("Disabled"));
        // The result is not checked: without Disabled entries, Fusion's standard disabled colours
        // remain and the theme still loads.
        setColors(palette, ini, QPalette::Disabled);
        ini.endGroup();
        if (!ok) {
            delete fusion;
            return false;
        }
        app.setStyle(fusion);
        app.setPalette(palette);
        return true;
    }
    return false;
}

void applyStyleSheet(QApplication& app, const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so this check keeps part of a sheet from being
    // applied.
    if (file.error() != QFile::NoError)
        return;
    // Counts the bytes the codec could not decode; a single one leaves the style sheet unapplied.
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForLocale()->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        return;
    app.setStyleSheet(text);
}

void applyThemeAndStyle(const AppContext& context, QApplication& app) {
    const QString themes = context.get_resource(QStringLiteral("themes"));
    // The empty check comes first because an empty folder would make loadTheme look for
    // /dark/palette.ini at the root of the file system.
    if (themes.isEmpty() || !loadTheme(app, {themes}, QStringLiteral("dark")))
        trace(QStringLiteral("failed to import resources.themes.dark"));
    applyStyleSheet(app, context.get_resource(QStringLiteral("style.css")));
}

} // namespace qm
