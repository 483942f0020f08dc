/*
 * Tells the operator that a remote client holds the write lock, on a label which refresh() sets
 * from ctx_.remote.status(), at construction and whenever remoteViews runs the callback.
 */
#include "RemoteLockNotice.h"

#include <QGridLayout>
#include <QLabel>

#include "AppContext.h"

namespace lorvex::gui {

RemoteLockNotice::RemoteLockNotice(AppContext& ctx, QWidget* page, QGridLayout* grid, int row, int columns)
    : ctx_(ctx), label_(new QLabel(page)) {
  label_->setObjectName("remoteLockNotice");
  label_->setWordWrap(true);
  label_->hide();
  grid->addWidget(label_, row, 0, 1, columns, Qt::AlignLeft);
  view_ = ctx_.remoteViews.add([this] { refresh(); });
  refresh();
}

RemoteLockNotice::~RemoteLockNotice() { ctx_.remoteViews.remove(view_); }

void RemoteLockNotice::refresh() {
  const auto status = ctx_.remote.status();
  const bool remote = status.holder && status.holder->id != remote::WriteLock::kLocal;
  // The name exists only with a holder; otherwise the old text stays on the label, which is
  // hidden.
  if (remote)
    label_->setText(QString::fromStdString("Remote client " + status.holder->name +
                                           " holds the write lock; Local on the Connection tab takes it back"));
  label_->setVisible(remote);
}

}  // namespace lorvex::gui
