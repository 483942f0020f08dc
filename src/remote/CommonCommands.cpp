/*
 * Fills a CommandTable with rows, each a header, its forms with their handlers, and flags. The
 * status and error handlers work on the calling client's own state, the lock handlers on the one
 * shared WriteLock, and *IDN?, *RST and *OPC? hand over to the hooks. The handlers check neither
 * the write lock nor access: the row's flags tell the table what to apply before it calls them.
 */
#include "remote/CommonCommands.h"

#include <memory>

#include "remote/ScpiFormat.h"

namespace lorvex::remote {

namespace {

// The range is what lets addRegister narrow the value to std::uint8_t without loss; with a wider
// one, 256 would be stored as 0.
const ParamShape kByte{ParamKind::Whole, false, 0, 255};

CommandForm query(Handler h) { return {{}, std::move(h)}; }
CommandForm set(Handler h, std::vector<ParamShape> parameters = {}) { return {std::move(parameters), std::move(h)}; }

// A register that the client reads with `name?` and sets with `name n`.
void addRegister(CommandTable& table, const char* header, std::uint8_t ClientState::*reg) {
  // The member pointer is captured by value, since the handlers run long after this call has
  // returned. The row is not marked as a write: the register belongs to the client that sets it,
  // so another client's hold on the write lock does not matter.
  table.add({.header = header,
             .set = set(
                 [reg](Call& c) {
                   c.client.*reg = static_cast<std::uint8_t>(c.arguments[0].whole());
                   return Outcome::done();
                 },
                 {kByte}),
             .query = query([reg](Call& c) { return Outcome::answer(formatWhole(c.client.*reg)); })});
}

}  // namespace

// Call it once per table, because add throws for a header that another row claims. `lock` and
// `token` are captured by reference and must live as long as the table can run a line; the hooks
// are moved in and need no such care.
void addCommonCommands(CommandTable& table, WriteLock& lock, const AccessToken& token, CommonHooks given) {
  // Shared by the rows' handlers, which outlive this call.
  auto hooks = std::make_shared<const CommonHooks>(std::move(given));

  table.add({.header = "*IDN",
             .query = query([hooks](Call&) {
               return hooks->identify ? hooks->identify()
                                      : Outcome::fail(code::kHardwareMissing, "no device connected");
             }),
             .device = true,
             .open = true});
  // Without a reset hook the command still succeeds, yet as a write it needs the lock and is
  // reported all the same.
  table.add({.header = "*RST",
             .set = set([hooks](Call& c) { return hooks->reset ? hooks->reset(c) : Outcome::done(); }),
             .write = true,
             .device = true});
  table.add({.header = "*CLS", .set = set([](Call& c) {
                                 // The enable registers set by *ESE and *SRE keep their values;
                                 // what goes is the queue and the event bits.
                                 c.client.errors.clear();
                                 c.client.eventStatus = 0;
                                 return Outcome::done();
                               })});
  table.add({.header = "*OPC",
             .set = set([](Call& c) {
               c.client.eventStatus |= esr::kOperationComplete;
               return Outcome::done();
             }),
             .query = query([hooks](Call& c) {
               // A failed wait is returned as it is, so the client gets the error and no "1" that
               // would claim the device had finished.
               if (hooks->waitComplete) {
                 Outcome waited = hooks->waitComplete(c);
                 if (!waited.ok()) return waited;
               }
               return Outcome::answer("1");
             }),
             .device = true});
  table.add({.header = "*WAI", .set = set([](Call&) { return Outcome::done(); })});
  table.add({.header = "*ESR", .query = query([](Call& c) {
                                 // The value is copied before the register is cleared; the answer
                                 // would otherwise be 0 each time. A second *ESR? gives 0 unless
                                 // an event came in between.
                                 const std::uint8_t v = c.client.eventStatus;
                                 c.client.eventStatus = 0;  // reading clears it
                                 return Outcome::answer(formatWhole(v));
                               })});
  addRegister(table, "*ESE", &ClientState::eventEnable);
  addRegister(table, "*SRE", &ClientState::serviceEnable);
  table.add(
      {.header = "*STB", .query = query([](Call& c) { return Outcome::answer(formatWhole(c.client.statusByte())); })});

  table.add({.header = ":SYSTem:ERRor[:NEXT]",
             .query = query([](Call& c) {
               const auto e = c.client.errors.pop();
               // An empty queue is no failure: the default ScpiError has code 0 and is formatted
               // like any other entry.
               return Outcome::answer(errorEntry(e ? *e : ScpiError{}));
             }),
             .open = true});
  table.add({.header = ":SYSTem:ERRor:COUNt", .query = query([](Call& c) {
                                                return Outcome::answer(
                                                    formatWhole(static_cast<long long>(c.client.errors.size())));
                                              })});
  table.add({.header = ":SYSTem:VERSion", .query = query([](Call&) { return Outcome::answer("1999.0"); })});

  // A refused request answers "0" and is not an error, so a client can ask again without filling
  // its queue.
  table.add({.header = ":SYSTem:LOCK:REQuest", .query = query([&lock](Call& c) {
                                                 return Outcome::answer(
                                                     lock.request(c.client.id(), c.client.address()) ? "1" : "0");
                                               })});
  table.add({.header = ":SYSTem:LOCK:RELease", .set = set([&lock](Call& c) {
                                                 lock.release(c.client.id());
                                                 return Outcome::done();
                                               })});
  table.add({.header = ":SYSTem:LOCK:OWNer", .query = query([&lock](Call&) {
                                               // The holder is asked for once, so the test for none
                                               // and the name come from the same result.
                                               const auto h = lock.holder();
                                               if (!h) return Outcome::answer(quoted("NONE"));
                                               return Outcome::answer(
                                                   quoted(h->id == WriteLock::kLocal ? "LOCAL" : h->name));
                                             })});

  table.add({.header = ":SYSTem:PASSword[:CENable]",
             .set = set(
                 [&token](Call& c) {
                   if (token.matches(c.arguments[0].text)) {
                     c.client.trust();
                     // A right token starts the count again, so the limit applies to wrong tries
                     // in a row.
                     c.client.wrongTokens = 0;
                     return Outcome::done();
                   }
                   // A guesser gets a few tries per connection, then the connection ends.
                   if (++c.client.wrongTokens >= ClientState::kWrongTokenLimit) c.client.closeRequested = true;
                   // The try that reaches the limit still gets its error; the close is just
                   // requested through the flag above.
                   return Outcome::fail(code::kCommandProtected, "wrong access token");
                 },
                 {{ParamKind::Text}}),
             .open = true});
  table.add({.header = ":SYSTem:PASSword:STATe",
             .query = query([](Call& c) { return Outcome::answer(c.client.trusted() ? "1" : "0"); })});
}

}  // namespace lorvex::remote
