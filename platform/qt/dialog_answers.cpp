/*
 * Picks one line out of a text file and splits it at tabs into the paths of a dialog's answer.
 */
#include "platform/qt/dialog_answers.h"

#include <QFile>
#include <QList>
#include <QString>

namespace platform {

DialogAnswer read_dialog_answer(const std::string& file, std::size_t index) {
  DialogAnswer answer;
  QFile source(QString::fromLocal8Bit(file.c_str()));
  if (!source.open(QIODevice::ReadOnly)) {
    answer.problem = "cannot read " + file + ": " + source.errorString().toStdString();
    return answer;
  }
  const QList<QByteArray> lines = source.readAll().split('\n');
  // The text after the last line break is a line only when it is not empty.
  qsizetype count = lines.size();
  // "a\n" holds one line, so index 1 is a problem; "a\n\n" holds two, and index 1 cancels.
  if (count > 0 && lines.back().isEmpty()) --count;
  if (index >= static_cast<std::size_t>(count)) {
    answer.problem = "no line " + std::to_string(index + 1) + " in " + file;
    return answer;
  }
  for (const QByteArray& part : lines[static_cast<qsizetype>(index)].split('\t')) {
    // Trimming only tests for blank parts; a kept path retains its spaces.
    if (!part.trimmed().isEmpty()) answer.paths.push_back(QString::fromUtf8(part).toStdString());
  }
  return answer;
}

}  // namespace platform
