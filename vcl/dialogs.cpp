// TSaveDialog on QFileDialog, Qt's own dialog, so that it looks and behaves
// the same on every desktop and under test.
#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

bool TSaveDialog::Execute() {
  QFileDialog D(QApplication::activeWindow(), QString::fromStdString(Title));
  D.setOption(QFileDialog::DontUseNativeDialog);
  D.setAcceptMode(QFileDialog::AcceptSave);
  D.setFileMode(QFileDialog::AnyFile);
  QStringList Filters;
  for (const TFileType& T : Types) Filters << QString::fromStdString(T.Description);
  D.setNameFilters(Filters);
  if (TypeIndex < Types.size()) {
    D.selectNameFilter(Filters[static_cast<int>(TypeIndex)]);
    D.setDefaultSuffix(QString::fromStdString(Types[TypeIndex].Extension));
  }
  // The default suffix follows the type the user picks.
  QObject::connect(&D, &QFileDialog::filterSelected, &D, [&](const QString& Filter) {
    const auto I = Filters.indexOf(Filter);
    if (I >= 0) D.setDefaultSuffix(QString::fromStdString(Types[static_cast<std::size_t>(I)].Extension));
  });
  if (!FileName.empty()) D.selectFile(QString::fromStdString(FileName));
  if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty()) return false;
  FileName = D.selectedFiles().first().toStdString();
  const QString Suffix = QFileInfo(D.selectedFiles().first()).suffix().toLower();
  TypeIndex = static_cast<std::size_t>(std::max<qsizetype>(0, Filters.indexOf(D.selectedNameFilter())));
  // A name's own extension decides its type where it names one of ours.
  for (std::size_t I = 0; I < Types.size(); ++I)
    if (Suffix == QString::fromStdString(Types[I].Extension)) TypeIndex = I;
  return true;
}
