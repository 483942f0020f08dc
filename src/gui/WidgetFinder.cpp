/*
 * Drives and lists widgets by text. A command line is split into a verb and its arguments, a
 * finder searches the pages for the widget meant, and an action then works on it through Qt's own
 * signals and key events. Finders return either a widget or a reason and actions return an empty
 * string on success, so both end up as the same "ok" or "error" line. Nothing is kept between
 * calls: each command walks the widget trees afresh. The calls touch widgets directly and so
 * belong on the GUI thread.
 */
#include "WidgetFinder.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>
#include <algorithm>
#include <functional>
#include <utility>

namespace lorvex::gui::widgets {

namespace {

using Accept = std::function<bool(QWidget*)>;

// Built by appending: GCC 12 at -O2 warns wrongly about "literal" + std::string here.
std::string quoted(const QString& text) {
  // The text is escaped first, so a caption with a line break cannot split an error answer into
  // two lines.
  std::string q(1, '\'');
  q += escape(text).toStdString();
  q += '\'';
  return q;
}

// Parts of a compound widget (a menu's line edit, a spin box's editor, a notebook's
// scroll buttons) are not widgets of the page in their own right.
bool isPart(const QWidget* w, const QWidget* root) {
  // The walk starts at the parent, so a combo or spin box is not a part of itself, and it ends at
  // the page, so whatever encloses the page does not count.
  for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
        qobject_cast<const QTabBar*>(p))
      return true;
  return false;
}

// Drops each '&' and keeps the character after it, which also turns "&&" into one '&': "Save &&
// E&xit" gives "Save & Exit". An '&' at the very end has nothing to mark and stays.
QString withoutMnemonic(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The raw text is tried first, so a caption also matches when the command writes its '&' as the
// widget holds it.
bool sameCaption(const QString& shown, const QString& wanted) {
  return shown == wanted || withoutMnemonic(shown) == wanted;
}

// A menu counts only while it can be typed into; otherwise `set` would settle on a list that takes
// no text.
bool isEntry(QWidget* w) {
  if (auto* menu = qobject_cast<QComboBox*>(w)) return menu->isEditable();
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w);
}

bool isMenu(QWidget* w) { return qobject_cast<QComboBox*>(w) != nullptr; }

// Of widgets that match, the one shown (hidden, several or none is an error).
template <class W>
Found<W> onlyShown(const std::vector<std::pair<W*, QWidget*>>& matches, const std::string& what) {
  // Visibility is asked relative to the page, so a page that is itself not on screen does not make
  // its widgets count as hidden.
  std::vector<W*> shown;
  for (const auto& [w, root] : matches)
    if (w->isVisibleTo(root)) shown.push_back(w);
  if (matches.empty()) return {nullptr, "no " + what};
  if (shown.empty()) return {nullptr, what + " is hidden"};
  if (shown.size() > 1) return {nullptr, what + " is ambiguous (" + std::to_string(shown.size()) + " shown)"};
  // Checked last, on the single one left: two shown widgets of which one is disabled are still
  // ambiguous, not resolved to the enabled one.
  if (!shown.front()->isEnabled()) return {nullptr, what + " is disabled"};
  return {shown.front(), {}};
}

// The layout that holds `w` directly, or null.
QLayout* layoutOf(QWidget* w) {
  // A nested layout does not own its widgets; they are children of the widget the outer layout
  // sits on. So all layouts below the parent are searched, and indexOf picks the one with `w` as a
  // direct item.
  QWidget* parent = w->parentWidget();
  if (!parent) return nullptr;
  for (QLayout* layout : parent->findChildren<QLayout*>())
    if (layout->indexOf(w) >= 0) return layout;
  return nullptr;
}

// Adds the widgets of an item in layout order, going down into nested layouts. A null item, such
// as the empty field of a form row, adds nothing.
void widgetsOf(QLayoutItem* item, std::vector<QWidget*>& out) {
  if (!item) return;
  if (QWidget* w = item->widget()) out.push_back(w);
  if (QLayout* inner = item->layout())
    for (int i = 0; i < inner->count(); ++i) widgetsOf(inner->itemAt(i), out);
}

// The widgets right of `label` in its row, nearest first (its buddy before all).
std::vector<QWidget*> besideLabel(QLabel* label) {
  std::vector<QWidget*> out;
  // The buddy may be added a second time from the layout below; this does no harm, as findLabelled
  // takes the first shown match.
  if (label->buddy()) out.push_back(label->buddy());
  QLayout* layout = layoutOf(label);
  if (!layout) return out;
  const int index = layout->indexOf(label);
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    std::vector<std::pair<int, int>> right;  // (distance, item index)
    for (int i = 0; i < grid->count(); ++i) {
      int r, c, rs, cs;
      grid->getItemPosition(i, &r, &c, &rs, &cs);
      // An item counts when its rows cover the label's first row and it starts past the label's
      // last column. For a label at column 0 spanning 4 columns, an item at column 4 is taken with
      // distance 4 and one at column 3 is not.
      if (r <= row && row < r + rs && c >= column + columnSpan) right.emplace_back(c - column, i);
    }
    // The sort is stable so that widgets stacked in one cell, at equal distance, keep their item
    // order.
    std::stable_sort(right.begin(), right.end(), [](auto a, auto b) { return a.first < b.first; });
    for (const auto& [distance, i] : right) widgetsOf(grid->itemAt(i), out);
  } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
    int row;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(label, &row, &role);
    // Only a label in the label column has a field beside it; one that spans the row or sits in
    // the field column gives no widgets.
    if (role == QFormLayout::LabelRole) widgetsOf(form->itemAt(row, QFormLayout::FieldRole), out);
  } else {
    // In a box layout everything after the label follows, later label and entry pairs included, so
    // callers must prefer the front of the list.
    for (int i = index + 1; i < layout->count(); ++i) widgetsOf(layout->itemAt(i), out);
  }
  return out;
}

// The widget `accept` takes that is named `name`, else the one beside the label `name`.
Found<QWidget> findLabelled(const std::vector<Page>& pages, const QString& name, const Accept& accept,
                            const std::string& kind) {
  // One pass collects both kinds of match, but object names win: once an acceptable widget bears
  // the name, labels are not consulted, even if that widget turns out hidden or disabled.
  std::vector<std::pair<QWidget*, QWidget*>> named;
  std::vector<std::pair<QLabel*, QWidget*>> labels;
  for (const Page& page : pages) {
    if (!page.root) continue;
    for (QWidget* w : page.root->findChildren<QWidget*>()) {
      if (isPart(w, page.root)) continue;
      if (w->objectName() == name && accept(w)) named.emplace_back(w, page.root);
      if (auto* l = qobject_cast<QLabel*>(w); l && sameCaption(l->text().trimmed(), name))
        labels.emplace_back(l, page.root);
    }
  }
  if (!named.empty()) return onlyShown(named, kind + " named " + quoted(name));
  if (labels.empty()) return {nullptr, "no label or " + kind + " named " + quoted(name)};
  // Hidden labels are dropped before counting, so pages may hold several labels with one text as
  // long as a single one shows.
  std::vector<std::pair<QLabel*, QWidget*>> shownLabels;
  for (const auto& match : labels)
    if (match.first->isVisibleTo(match.second)) shownLabels.push_back(match);
  if (shownLabels.empty()) return {nullptr, "label " + quoted(name) + " is hidden"};
  if (shownLabels.size() > 1)
    return {nullptr, "label " + quoted(name) + " is ambiguous (" + std::to_string(shownLabels.size()) + " shown)"};
  const auto [label, root] = shownLabels.front();
  // Widgets of another kind between the label and its entry, such as a button, are skipped here
  // rather than ending the search.
  std::vector<std::pair<QWidget*, QWidget*>> beside;
  for (QWidget* w : besideLabel(label))
    if (accept(w)) beside.emplace_back(w, root);
  const std::string what = kind + " beside " + quoted(name);
  // The nearest shown one: a cell may stack widgets that take turns.
  for (const auto& match : beside)
    if (match.first->isVisibleTo(root)) return onlyShown(std::vector{match}, what);
  // Reached only when nothing acceptable beside the label is shown, so the answer is that there is
  // none or that it is hidden.
  return onlyShown(beside, what);
}

// sendEvent delivers at once, so the handlers of Enter have run when this returns and the
// command's answer comes after their effect.
void pressEnter(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(w, &release);
}

// The order matters: check boxes and radio buttons are also QAbstractButtons and must be tested
// before the general case. Null means that the widget is not listed.
const char* kindOf(QWidget* w) {
  if (qobject_cast<QLabel*>(w)) return "label";
  if (qobject_cast<QLineEdit*>(w)) return "entry";
  if (qobject_cast<QComboBox*>(w)) return "combo";
  if (qobject_cast<QAbstractSpinBox*>(w)) return "spin";
  if (qobject_cast<QCheckBox*>(w)) return "check";
  if (qobject_cast<QRadioButton*>(w)) return "radio";
  if (qobject_cast<QAbstractButton*>(w)) return "button";
  if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return "text";
  return nullptr;
}

// Gives the text unescaped; a spin box's text includes its prefix and suffix.
QString textOf(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* m = qobject_cast<QComboBox*>(w)) return m->currentText();
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
  if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText();
  return {};
}

std::string whereOf(QWidget* w) {
  // Fields of a line are parted by blanks, so blanks in a name become underscores. Only this copy
  // changes: the finders still compare the real name.
  if (!w->objectName().isEmpty()) return w->objectName().replace(u' ', u'_').toStdString();
  QLayout* layout = layoutOf(w);
  if (!layout) return "-";
  const int index = layout->indexOf(w);
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    int r, c, rs, cs;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    // A widget that spans cells is placed by its top left one; at row 2, column 3 the answer is
    // "r2c3".
    std::string where = "r";
    where += std::to_string(r);
    where += 'c';
    where += std::to_string(c);
    return where;
  }
  std::string where = "i";
  where += std::to_string(index);
  return where;
}

std::string attributesOf(QWidget* w) {
  std::vector<std::string> attrs;
  // Style sheets reach the palette when the widget is polished.
  w->ensurePolished();
  // Widgets that take typing draw with the Text role, others with a role of their own; reading the
  // wrong one would miss a colour set on an entry.
  const bool typed = isEntry(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
  const QPalette::ColorRole role = typed ? QPalette::Text : w->foregroundRole();
  const QColor colour = w->palette().color(QPalette::Active, role);
  // The comparison is with the application's palette for this widget class, so only a deviation is
  // listed. Both sides use the Active group, so neither losing the focus nor being disabled passes
  // for a colour change.
  if (colour != QApplication::palette(w).color(QPalette::Active, role)) attrs.push_back(colour.name().toStdString());
  if (!w->isEnabled()) attrs.push_back("disabled");
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
    attrs.push_back(b->isChecked() ? "checked" : "unchecked");
  std::string out;
  for (const std::string& a : attrs) out += (out.empty() ? "" : ",") + a;
  return out.empty() ? "-" : out;
}

// A caption given whole: surrounding double quotes are optional.
QString caption(QString text) {
  // The length test keeps a lone quote, which both starts and ends the text, from being stripped.
  // Quotes inside the caption stay.
  if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) text = text.mid(1, text.size() - 2);
  return unescape(text);
}

std::vector<std::string> answer(const std::string& error) {
  return {error.empty() ? std::string("ok") : "error " + error};
}

}  // namespace

// Both characters of a pair are consumed together, so two backslashes and an n become a backslash
// and an n, not a line break. A backslash before any other character, or at the end, stays as it
// is.
QString unescape(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u'n' || text[i + 1] == u'\\')) {
      out += text[i + 1] == u'n' ? u'\n' : u'\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Works one character at a time, so the backslashes it adds are not escaped again. A carriage
// return is written as \r too, since it could also break a line.
QString escape(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == u'\\') out += QStringLiteral("\\\\");
    else if (c == u'\n') out += QStringLiteral("\\n");
    else if (c == u'\r') out += QStringLiteral("\\r");
    else out += c;
  }
  return out;
}

// With "Plot channel" in quotes followed by a blank and 3, the closing quote is at 13, the first
// part is characters 1 to 12 and the rest starts at 15. Without quotes the first blank parts the
// two, so a leading blank leaves the first part empty and gives nothing.
std::optional<std::pair<QString, QString>> splitFirst(const QString& text) {
  QString first, rest;
  if (text.startsWith(u'"')) {
    const qsizetype close = text.indexOf(u'"', 1);
    if (close < 0) return std::nullopt;
    first = text.mid(1, close - 1);
    // One blank parts the two; more belong to the rest.
    if (close + 1 < text.size() && text[close + 1] != u' ') return std::nullopt;
    rest = text.mid(close + 2);
  } else {
    const qsizetype space = text.indexOf(u' ');
    first = space < 0 ? text : text.left(space);
    rest = space < 0 ? QString() : text.mid(space + 1);
  }
  if (first.isEmpty()) return std::nullopt;
  return std::make_pair(first, rest);
}

// Caption and object name weigh the same here, unlike in findLabelled: one shown button with the
// caption and another with the name are ambiguous.
Found<QAbstractButton> findButton(const std::vector<Page>& pages, const QString& caption, bool checkable) {
  std::vector<std::pair<QAbstractButton*, QWidget*>> matches;
  for (const Page& page : pages) {
    if (!page.root) continue;
    for (QAbstractButton* b : page.root->findChildren<QAbstractButton*>())
      if (!isPart(b, page.root) && (!checkable || b->isCheckable()) &&
          (sameCaption(b->text(), caption) || b->objectName() == caption))
        matches.emplace_back(b, page.root);
  }
  return onlyShown(matches, std::string(checkable ? "check box " : "button ") + quoted(caption));
}

Found<QWidget> findEntry(const std::vector<Page>& pages, const QString& label) {
  return findLabelled(pages, label, isEntry, "entry");
}

Found<QComboBox> findMenu(const std::vector<Page>& pages, const QString& label) {
  // The cast cannot lose a widget that was found, because isMenu accepted it; a null passes
  // through with its error.
  const Found<QWidget> found = findLabelled(pages, label, isMenu, "menu");
  return {qobject_cast<QComboBox*>(found.widget), found.error};
}

std::string typeAndEnter(QWidget* entry, const QString& text) {
  // `line` receives the text and `enterTo` the key. They are the same for a plain line edit and
  // differ for compound widgets; a widget of another kind leaves `line` null.
  QLineEdit* line = qobject_cast<QLineEdit*>(entry);
  QWidget* enterTo = line;
  if (auto* menu = qobject_cast<QComboBox*>(entry)) {
    if (!menu->isEditable()) return "the menu takes no typing (choose an item)";
    // Keys reach a menu's line edit through the menu, which hands them on once.
    line = menu->lineEdit();
    enterTo = menu;
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(entry)) {
    // The spin box reads its editor on Enter.
    line = spin->findChild<QLineEdit*>();
    enterTo = spin;
    if (spin->isReadOnly()) return "the entry is read-only";
  }
  if (!line) return "not an entry";
  if (line->isReadOnly()) return "the entry is read-only";
  line->setText(text);
  // setText does not emit textEdited, so handlers that react to typing, such as the validity marks
  // of the analog array tab, would miss the change without this.
  emit line->textEdited(text);
  pressEnter(enterTo);
  return {};
}

std::string pick(QComboBox* menu, const QString& item) {
  int index = menu->findText(item, Qt::MatchExactly);
  // Item data is tried only when no text matches, so a text wins over another item's equal data.
  if (index < 0) index = menu->findData(item, Qt::UserRole, Qt::MatchExactly);
  if (index < 0) {
    QString items;
    for (int i = 0; i < menu->count(); ++i) items += (i ? QStringLiteral(" | ") : QString()) + menu->itemText(i);
    return "no item " + quoted(item) + " in the menu (" + escape(items).toStdString() + ")";
  }
  menu->setCurrentIndex(index);
  // setCurrentIndex does not emit the signals of a user's pick, so they are emitted here, also
  // when the item was already current.
  emit menu->activated(index);
  emit menu->textActivated(menu->itemText(index));
  return {};
}

std::string setChecked(QAbstractButton* button, bool on) {
  if (!button->isCheckable()) return "not a check box";
  // A click toggles, so a button already in the wanted state must not be clicked.
  if (button->isChecked() == on) return {};
  button->click();
  // A checked radio button in an exclusive group stays on when clicked, so asking for off gives "a
  // click leaves it on".
  if (button->isChecked() != on) return std::string("a click leaves it ") + (on ? "off" : "on");
  return {};
}

std::vector<std::string> describe(const std::vector<Page>& pages) {
  std::vector<std::string> lines;
  for (const Page& page : pages) {
    if (!page.root) continue;
    lines.push_back("tab " + escape(page.caption).toStdString());
    for (QWidget* w : page.root->findChildren<QWidget*>()) {
      const char* kind = kindOf(w);
      if (!kind || isPart(w, page.root) || !w->isVisibleTo(page.root)) continue;
      // The text goes last because it alone may hold blanks. An enabled button aa-mode-0 in the
      // default colour reading Constant Power gives "button aa-mode-0 - Constant Power".
      lines.push_back(std::string(kind) + " " + whereOf(w) + " " + attributesOf(w) + " " +
                      escape(textOf(w)).toStdString());
    }
  }
  return lines;
}

std::optional<std::vector<std::string>> command(const std::vector<Page>& pages, const std::string& line) {
  const auto space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const QString arg = space == std::string::npos ? QString() : QString::fromStdString(line.substr(space + 1));

  if (verb == "press") {
    if (arg.isEmpty()) return answer("usage: press CAPTION");
    const auto found = findButton(pages, caption(arg));
    if (!found.widget) return answer(found.error);
    found.widget->click();
    return answer({});
  }
  if (verb == "set" || verb == "choose") {
    const auto parts = splitFirst(arg);
    if (!parts)
      return answer("usage: " + verb + (verb == "set" ? " LABEL TEXT" : " MENU ITEM") +
                    " (in double quotes when it holds spaces)");
    // Only the name is unescaped; the text or item after it is passed on as written.
    const QString name = unescape(parts->first);
    if (verb == "set") {
      const auto found = findEntry(pages, name);
      return answer(found.widget ? typeAndEnter(found.widget, parts->second) : found.error);
    }
    const auto found = findMenu(pages, name);
    return answer(found.widget ? pick(found.widget, parts->second) : found.error);
  }
  if (verb == "check") {
    // Split at the last blank, so a caption of several words needs no quotes: "Auto range on"
    // gives "Auto range" and "on". A blank at position 0 would leave no caption and is refused.
    const qsizetype last = arg.lastIndexOf(u' ');
    const QString state = last < 0 ? QString() : arg.mid(last + 1);
    if (last <= 0 || (state != u"on" && state != u"off")) return answer("usage: check CAPTION on|off");
    const auto found = findButton(pages, caption(arg.left(last)), true);
    return answer(found.widget ? setChecked(found.widget, state == u"on") : found.error);
  }
  if (verb == "texts") {
    std::vector<std::string> lines = describe(pages);
    lines.push_back("ok");
    return lines;
  }
  // Nothing, rather than an error, tells the caller that the verb is not one of these.
  return std::nullopt;
}

}  // namespace lorvex::gui::widgets
