#pragma once

// Media files for the tests, made by the real tools: ffmpeg for pictures with a timecode track,
// libsndfile for Broadcast WAV.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Where ffmpeg is; empty when it is not installed.
QString ffmpegProgram();

// Whether ffmpeg can be run. It is a test dependency: a developer without it skips the tests
// that need it, CI never does (it stops there).
bool ffmpegAvailable();

// Runs ffmpeg on a second or less of test pattern; empty on success, else what it said.
QString ffmpeg(const QStringList& args);

// A picture of 0.4 s at `rate` with a timecode track and, when given, a reel name.
QString makeMovie(const QString& path, const QString& rate, const QString& timecode,
                  const QString& reel, const QStringList& extra = {});

// A Broadcast WAV written through libsndfile: bext with the time reference, iXML when given.
bool writeBwf(const QString& path, int sampleRate, qint64 samples, quint64 timeReference,
              const QByteArray& ixml);

// An iXML chunk of a take of sound roll `tape`, at `rate` ("25/1") with `flag` ("NDF", "DF").
QByteArray ixmlText(const QString& tape, const QString& rate, const QString& flag);
