/*
 * Wraps Qt's modal file dialogs so that callers deal in standard strings and paths. Both functions
 * turn the empty string Qt returns on cancel into no value.
 */
#include "FileDialog.h"

#include <QFileDialog>
#include <QString>

namespace lorvex::gui {

std::optional<std::filesystem::path> openFileDialog(QWidget* parent, const std::string& title,
                                                    const std::string& filter) {
  const QString chosen =
      QFileDialog::getOpenFileName(parent, QString::fromStdString(title), QString(), QString::fromStdString(filter));
  if (chosen.isEmpty()) return std::nullopt;
  // Passed on as UTF-16, so that names with non-ASCII letters survive the conversion.
  return std::filesystem::path(chosen.toStdU16String());
}

std::optional<std::filesystem::path> saveFileDialog(QWidget* parent, const std::string& title,
                                                    const std::string& suggested, const std::string& filter) {
  // The suggested name goes in as Qt's starting path, which preselects it.
  const QString chosen = QFileDialog::getSaveFileName(
      parent, QString::fromStdString(title), QString::fromStdString(suggested), QString::fromStdString(filter));
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.toStdU16String());
}

}  // namespace lorvex::gui
