#pragma once
// Stands in for a tab module that is not built yet: a page with the module's
// caption and registry name, so the notebooks and the registry are complete.

#include <string>

#include "TabModule.h"

class QWidget;

namespace lorvex::gui {

class UserInterface;

class PlaceholderTab : public TabModule {
 public:
  PlaceholderTab(UserInterface& ui, std::string caption, std::string registryName);

  void init(QTabWidget* notebook, bool active) override;

  QWidget* page() const { return page_; }

 private:
  UserInterface& ui_;
  std::string caption_;
  std::string registryName_;
  QWidget* page_ = nullptr;
};

}  // namespace lorvex::gui
