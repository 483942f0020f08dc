/*
 * Connects session::GraphPolling, which measures on threads of its own, with the widgets that show
 * its results. Updates leave the polling through its sink, are posted by workers_ and end in
 * apply() on the GUI thread; the operator's choices go the other way, straight into polling_. Both
 * directions share radioValues_: apply() stores which measurement stands behind a button, and
 * radioClicked() looks it up. polling_ exists from the constructor on, because build() reads its
 * look-back and selection.
 */
#include "WindowGraph.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>

#include "AppContext.h"
#include "GraphPlot.h"
#include "GraphToolbar.h"
#include "Style.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

WindowGraph::WindowGraph(AppContext& ctx) : TabModule(ctx, "Graph", "Graph"), workers_(ctx) {
  // Made in the body, when workers_, the last member, already exists and can lend its thread
  // group.
  polling_ = std::make_unique<session::GraphPolling>(ctx.parameters, ctx.measurements, ctx.series, workers_.group());
  polling_->setSink([this](session::GraphPolling::Display display) {
    // The update is moved into the posted closure, so it outlives the sink's call on the polling
    // side.
    workers_.post([this, display = std::move(display)] { apply(display); });
  });
  // An LXAM1xx is read by its own tab's monitor, in text commands: the graph's polling
  // has no measurement of it to draw.
  polling_->setTextDevice(
      [&ctx] { return ctx.router.SCPIactive() && ctx.parameters.Get_Parameter(keys::LXAM1xx).isTrue(); });
}

WindowGraph::~WindowGraph() {
  // The hook's lambda holds `this`; once emptied, it is skipped by a caller that tests it, as
  // WindowICR::set_graph_trace() does.
  ctx_.hooks.set_graph_config = nullptr;
  // First: its threads (stopped and waited for here) use the widgets' sink and workers_.
  polling_.reset();
}

void WindowGraph::init(QTabWidget* notebook, bool /*active: the tab is visible from the start*/) {
  TabModule::init(notebook, true);
}

void WindowGraph::start() {
  // The pause and the three flags come before start_measurement(), so they are in place when
  // measuring is set going.
  ctx_.pollingPause.pauseUntilConnected();
  ctx_.parameters.Add_Parameter(keys::STOPMEASUREMENT, true);
  ctx_.parameters.Add_Parameter(keys::RESETGRAPH, false);
  ctx_.parameters.Add_Parameter(keys::STARTMEASUREMENT, false);
  start_measurement();
  ctx_.hooks.set_graph_config = [this](int ch, std::optional<int> chset) { Set_config(ch, chset); };
}

void WindowGraph::build(QWidget* page) {
  page->setFont(Style::textFont(15));
  auto* grid = new QGridLayout(page);

  plot_ = new GraphPlot(page);
  grid->addWidget(plot_, 0, 0, 1, 2);
  toolbar_ = new GraphToolbar(plot_, ctx_.chooseSaveFile, page);
  grid->addWidget(toolbar_, 1, 0, 1, 2);

  lookBack_ = new QComboBox(page);
  for (const auto& option : session::graph::lookBackOptions()) lookBack_->addItem(QString::fromStdString(option.text));
  // Set before the signal is connected, so the initial index is not sent back to the polling as a
  // choice.
  lookBack_->setCurrentIndex(polling_->lookBack());
  grid->addWidget(lookBack_, 2, 0, 1, 2);
  connections_.push_back(QObject::connect(lookBack_, &QComboBox::currentIndexChanged, page,
                                          [this](int index) { polling_->setLookBack(index); }));

  group_ = new QButtonGroup(page);
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(QString("Variable %1").arg(i), page);
    group_->addButton(radio, i);
    radio->setChecked(radioValues_[static_cast<std::size_t>(i)] == polling_->selected());
    grid->addWidget(radio, 3 + i, 0, Qt::AlignLeft);
    radios_[static_cast<std::size_t>(i)] = radio;
    // `clicked` comes from the operator and not from setChecked(), so apply() can move the mark
    // without selecting anything.
    connections_.push_back(QObject::connect(radio, &QRadioButton::clicked, page, [this, i] { radioClicked(i); }));

    auto* value = new QLabel(page);
    grid->addWidget(value, 3 + i, 1, Qt::AlignLeft);
    values_[static_cast<std::size_t>(i)] = value;
  }

  reset_ = new QPushButton("RESET", page);
  grid->addWidget(reset_, 7, 0, 1, 2);
  connections_.push_back(QObject::connect(reset_, &QPushButton::clicked, page, [this] { polling_->pressReset(); }));
}

// With radioValues_ at {4, 5, 6, 7}, a click on button 1 selects 5.
void WindowGraph::radioClicked(int i) { polling_->setSelected(radioValues_[static_cast<std::size_t>(i)]); }

void WindowGraph::apply(const session::GraphPolling::Display& display) {
  if (!page_) return;
  // A device without rows has no buttons or values to show; the plot says why.
  for (std::size_t i = 0; i < 4; ++i) {
    radios_[i]->setVisible(!display.noTrace);
    values_[i]->setVisible(!display.noTrace);
  }
  if (display.noTrace) {
    plot_->setFrame(display.frame);
    return;
  }
  bool anyChecked = false;
  for (std::size_t i = 0; i < 4; ++i) {
    // Stored together with the label, so a click picks the measurement whose name the button
    // shows.
    radioValues_[i] = display.values[i];
    radios_[i]->setText(QString::fromStdString(display.labels[i]));
    values_[i]->setText(QString::fromStdString(display.texts[i]));
    if (display.values[i] == display.drawn) {
      radios_[i]->setChecked(true);
      anyChecked = true;
    }
  }
  if (!anyChecked) {
    // An exclusive group keeps one button checked; the drawn row is not among the four shown.
    group_->setExclusive(false);
    for (auto* radio : radios_) radio->setChecked(false);
    // Exclusive again, so that the next click leaves a single button checked.
    group_->setExclusive(true);
  }
  plot_->setFrame(display.frame);
}

}  // namespace lorvex::gui
