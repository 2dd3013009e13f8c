#pragma once

#include <QString>

// A media record: one media file found by a scan or a drop. Never changed once built.
struct ClipInfo {
    QString fullpath;
    QString folder;
    QString fn;
    QString basename;
    double fileSize = 0.0; // GB, rounded to three decimals
};
