#include "account/registration.hpp"

#include <nlohmann/json.hpp>

#include "account/account_windows.hpp"
#include "account/codec.hpp"
#include "account/replies.hpp"
#include "base/diag_log.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "ui/pictures.hpp"
#include "ui/texts.hpp"

namespace quorvix {

using ui::Text;
using ui::text;
namespace aw = account_ui;

namespace {

// Controls of the two windows, by role.
struct Boxes {
  const char* account;
  const char* password;
  const char* password_again;
  const char* birthday;
  const char* question1;
  const char* answer1;
  const char* question2;
  const char* answer2;
  const char* full_name;
  const char* submit;
  const char* enter_box;  // Enter here submits
};
namespace rn = ui::realname_register_controls;
namespace plain = ui::register_controls;
const Boxes kZhuceBoxes{rn::kAccount,   rn::kPassword, rn::kPasswordAgain, rn::kBirthday, rn::kQuestion1, rn::kAnswer1,
                        rn::kQuestion2, rn::kAnswer2,  rn::kFullName,      rn::kSubmit,   rn::kIdCard};
const Boxes kReguserBoxes{plain::kAccount,   plain::kPassword, plain::kPasswordAgain, plain::kBirthday,
                          plain::kQuestion1, plain::kAnswer1,  plain::kQuestion2,     plain::kAnswer2,
                          plain::kFullName,  plain::kSubmit,   plain::kAnswer2};
constexpr const char* kZhuceIdCard = rn::kIdCard;  // from_zhuce only
constexpr const char* kAgreementBox = rn::kAgreementBox;
constexpr const char* kAgreementLink = rn::kAgreementLink;
constexpr const char* kAnd = rn::kAnd;
constexpr const char* kPrivacyLink = rn::kPrivacyLink;
// Left edge given to the one remaining link when the other is hidden.
constexpr int kLinkLeftAlone = 171;
// Window height and submit button position used when the agreement row is not needed.
constexpr int kShortLayoutHeight = 555;
constexpr int kShortLayoutSubmitTop = 482;
constexpr int kCountdownMs = 1000;
constexpr int kKeyEnter = 13;
constexpr int kRealnameOk = 200;

// Every name other than kZhuce yields the from_reguser controls; state() falls back the same way,
// so the two stay in step.
const Boxes& boxes_of(const std::string& window) {
  return window == aw::kZhuce ? kZhuceBoxes : kReguserBoxes;
}

// Splits at every "|" outside double-byte characters, keeping empty fields
// (also a last one), so a text of n separators always has n + 1 fields.
std::vector<std::string> split_fields(std::string_view t) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    // The byte of "|" (0x7C) can also be the second byte of a GBK character, so a plain byte
    // search could cut a character in two.
    const size_t at = find_gbk(t, "|", pos);
    if (at == std::string_view::npos) break;
    out.emplace_back(t.substr(pos, at - pos));
    pos = at + 1;
  }
  // The rest is added even when empty: "a|" gives "a" and "". An empty text gives one empty field,
  // which fill_remembered() treats as nothing remembered.
  out.emplace_back(t.substr(pos));
  return out;
}

std::string join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// One length-prefixed text at `at`; bytes at or beyond `end` are not written.
void put_field(std::string& record, size_t at, size_t end, std::string_view value) {
  if (at >= end) return;
  // A text of 300 bytes stores 44 here, yet the loop below still copies its bytes until the text
  // or the allowed space ends.
  record[at] = static_cast<char>(value.size() % 256);
  for (size_t i = 0; i < value.size() && at + 1 + i < end; ++i) record[at + 1 + i] = value[i];
}

}  // namespace

bool AccountWindowNeeds::message_window_visible() const {
  ui::WindowModel* m = windows.find(std::string(ui::kMessageWindow));
  return m && m->visible();
}

void AccountWindowNeeds::open_hook_link() const {
  AccountReplies& r = replies;
  hook.init(login.host(), login.port(), [&r](std::string_view m, std::string_view e) { r.handle_hook_message(m, e); });
}

std::string registration_record(const RegistrationFields& f, bool split) {
  struct Field {
    size_t offset;
    const std::string* value;
  };
  const Field fields[] = {{0, &f.account},     {31, &f.password},  {48, &f.user_name}, {69, &f.id_number},
                          {84, &f.phone},      {99, &f.question1}, {120, &f.answer1},  {133, &f.email},
                          {174, &f.question2}, {195, &f.answer2},  {208, &f.birthday}, {219, &f.mobile},
                          {233, &f.memo1},     {254, &f.memo2}};
  std::string record(kRegistrationRecordBytes, '\0');
  // Fields are written by ascending offset, so where a long text runs into the next field, the
  // later one overwrites it. A 35-byte account fills bytes 1 to 35; the password then puts its
  // length at 31 and its text from 32. An empty text still writes its zero length byte.
  for (const Field& field : fields) {
    // With `split`, the email at 133 ends at 174 and so holds at most 40 bytes of text, 134 to
    // 173. The second question starts at 174, the first byte of the second half, and is bounded by
    // 275.
    const size_t end =
        split && field.offset < kRegistrationFirstHalf ? kRegistrationFirstHalf : kRegistrationRecordBytes;
    put_field(record, field.offset, end, *field.value);
  }
  return record;
}

RegistrationWindows::RegistrationWindows(const AccountWindowNeeds& needs) : needs_(needs) {
  zhuce_.name = aw::kZhuce;
  reguser_.name = aw::kReguser;
  for (State* s : {&zhuce_, &reguser_}) {
    ui::WindowModel& w = needs_.windows.get(s->name);
    s->listener = w.subscribe_visibility([this, s](bool shown) {
      if (shown)
        on_shown(*s);
      else
        on_hidden(*s);
    });
    const Boxes& b = boxes_of(s->name);
    needs_.events.on(ui::EventKind::click, s->name, b.submit, [this, s](const ui::Event&) { submit(s->name); });
    needs_.events.on(ui::EventKind::key, s->name, b.enter_box, [this, s](const ui::Event& e) {
      if (e.code == kKeyEnter) submit(s->name);
    });
    needs_.events.on(ui::EventKind::click, s->name, aw::kCancel,
                     [this, s](const ui::Event&) { needs_.windows.get(s->name).set_visible(false); });
  }
  needs_.events.on(ui::EventKind::click, aw::kZhuce, kAgreementBox, [this](const ui::Event&) { toggle_agreement(); });
  needs_.events.on(ui::EventKind::click, aw::kZhuce, kAgreementLink,
                   [this](const ui::Event&) { needs_.view.open_address(needs_.view.links().agreement_url); });
  needs_.events.on(ui::EventKind::click, aw::kZhuce, kPrivacyLink,
                   [this](const ui::Event&) { needs_.view.open_address(needs_.view.links().privacy_url); });
}

const char* RegistrationWindows::enter_box(const std::string& window) {
  return boxes_of(window).enter_box;
}

RegistrationWindows::~RegistrationWindows() {
  for (State* s : {&zhuce_, &reguser_}) {
    if (ui::WindowModel* w = needs_.windows.find(s->name)) w->unsubscribe(s->listener);
    if (s->timer) needs_.timers.stop(s->timer);
  }
}

RegistrationWindows::State& RegistrationWindows::state(const std::string& window) {
  return window == aw::kZhuce ? zhuce_ : reguser_;
}

bool RegistrationWindows::countdown_running(const std::string& window) const {
  const State& s = window == aw::kZhuce ? zhuce_ : reguser_;
  return s.timer != 0 && needs_.timers.active(s.timer);
}

void RegistrationWindows::open(bool realname) {
  needs_.windows.get(realname ? aw::kZhuce : aw::kReguser).set_visible(true);
}

void RegistrationWindows::on_shown(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  const Boxes& b = boxes_of(s.name);
  const bool zhuce = s.name == aw::kZhuce;
  s.step = 2;
  w.set_disabled_picture(b.submit, std::string(ui::pic::kRegSubmitCount3));
  if (zhuce) w.set_picture(kAgreementBox, std::string(ui::pic::kRegAgreeOff));
  needs_.view.show_overlay();
  w.set_enabled(b.submit, false);
  if (zhuce) {
    s.agreement_required = true;
    s.agreement_accepted = false;
    // Start from the designed layout: an earlier showing may have moved or hidden parts.
    for (const char* c : {kAgreementBox, kAgreementLink, kAnd, kPrivacyLink, b.submit}) {
      const ui::ControlDef* def = w.def().find(c);
      w.set_rect(c, def->rect);
      w.set_visible(c, def->visible);
    }
    w.set_rect(ui::Rect{w.rect().x, w.rect().y, w.def().width, w.def().height});
    const AccountLinks links = needs_.view.links();
    auto move_left = [&w](const char* control, int left) {
      ui::Rect r = w.control(control)->rect;
      r.x = left;
      w.set_rect(control, r);
    };
    if (links.agreement_url.size() < 6) {
      w.set_visible(kAgreementLink, false);
      w.set_visible(kAnd, false);
      move_left(kPrivacyLink, kLinkLeftAlone);
    } else {
      w.set_visible(kAgreementLink, true);
    }
    if (links.privacy_url.size() < 6) {
      w.set_visible(kPrivacyLink, false);
      w.set_visible(kAnd, false);
      move_left(kAgreementLink, kLinkLeftAlone);
    } else {
      w.set_visible(kPrivacyLink, true);
    }
    if (links.agreement_url.size() <= 4 && links.privacy_url.size() <= 4) {
      w.set_visible(kAgreementBox, false);
      s.agreement_required = false;
      ui::Rect r = w.rect();
      r.h = kShortLayoutHeight;
      w.set_rect(r);
      ui::Rect sr = w.control(b.submit)->rect;
      sr.y = kShortLayoutSubmitTop;
      w.set_rect(b.submit, sr);
    }
  }
  fill_remembered(s);
  w.set_focus(b.account);
  if (ui::WindowModel* main = needs_.windows.find(std::string(ui::kMainWindow)))
    w.set_rect(ui::centred_over(main->rect(), w.rect()));
  const int mode = needs_.login.mode();
  if (mode == 1) {
    needs_.open_hook_link();
    w.set_max_length(b.password, 10);
    w.set_max_length(b.password_again, 10);
  } else {
    w.set_max_length(b.password, 16);
    w.set_max_length(b.password_again, 16);
    if (needs_.login.connected())
      start_countdown(s.name);
    else
      w.set_disabled_picture(b.submit, std::string(ui::pic::kRegSubmitPlain));
  }
}

void RegistrationWindows::fill_remembered(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  const Boxes& b = boxes_of(s.name);
  const std::vector<std::string> f = split_fields(needs_.user_text.load_user_text());
  if (f.size() < 8) {
    w.set_text(b.birthday, text(Text::birthday_default));
    return;
  }
  w.set_text(b.account, f[0]);
  w.set_text(b.password, f[1]);
  w.set_text(b.password_again, f[1]);
  w.set_text(b.birthday, f[3]);
  w.set_text(b.question1, f[4]);
  w.set_text(b.answer1, f[5]);
  w.set_text(b.question2, f[6]);
  w.set_text(b.answer2, f[7]);
  if (s.name == aw::kReguser) {
    w.set_text(b.full_name, f[2]);
  } else if (f.size() == 9) {
    w.set_text(b.full_name, f[2]);
    w.set_text(kZhuceIdCard, f[8]);
  }
}

void RegistrationWindows::on_hidden(State& s) {
  stop_countdown(s);
  // Both windows close the hook link they opened.
  if (needs_.login.mode() == 1) needs_.hook.uninit();
  if (!needs_.message_window_visible()) needs_.view.hide_overlay();
}

void RegistrationWindows::start_countdown(const std::string& window) {
  State& s = state(window);
  stop_countdown(s);
  s.timer = needs_.timers.start(kCountdownMs, [this, &s] { tick(s); });
}

void RegistrationWindows::stop_countdown(State& s) {
  if (s.timer) needs_.timers.stop(s.timer);
  s.timer = 0;
}

void RegistrationWindows::tick(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  const char* submit = boxes_of(s.name).submit;
  if (s.step == 2) {
    w.set_disabled_picture(submit, std::string(ui::pic::kRegSubmitCount2));
    s.step = 1;
  } else if (s.step == 1) {
    w.set_disabled_picture(submit, std::string(ui::pic::kRegSubmitCount1));
    s.step = 0;
  } else {
    w.set_enabled(submit, true);
    stop_countdown(s);
  }
}

void RegistrationWindows::toggle_agreement() {
  zhuce_.agreement_accepted = !zhuce_.agreement_accepted;
  needs_.windows.get(aw::kZhuce)
      .set_picture(kAgreementBox,
                   std::string(zhuce_.agreement_accepted ? ui::pic::kRegAgreeOn : ui::pic::kRegAgreeOff));
}

bool RegistrationWindows::validate(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  const Boxes& b = boxes_of(s.name);
  const bool zhuce = s.name == aw::kZhuce;
  auto get = [&w](const char* c) { return w.control(c)->text; };
  auto fail = [&](Text message, const char* focus, bool select = false) {
    needs_.view.show_message(text(message));
    if (focus) w.set_focus(focus);
    if (focus && select) w.select_text(focus);
    return false;
  };
  const std::string account = get(b.account);
  if (account.empty()) return fail(Text::reg_account_empty, nullptr);
  if (has_chinese_character(account)) return fail(Text::reg_account_chinese, nullptr);
  if (zhuce) {
    if (s.agreement_required && !s.agreement_accepted) return fail(Text::reg_agreement_required, nullptr);
    if (get(b.full_name).size() < 2) return fail(Text::reg_name_empty_realname, b.full_name);
    if (get(kZhuceIdCard).size() < 18) return fail(Text::reg_id_card_invalid, kZhuceIdCard);
  }
  w.set_text(b.account, ascii_lower(account));
  if (get(b.account).size() <= 3) return fail(Text::reg_account_too_short, b.account);
  if (!birthday_matches(get(b.birthday))) return fail(Text::reg_birthday_invalid, b.birthday, true);
  if (get(b.password).size() <= 3) return fail(Text::reg_password_too_short, nullptr);
  if (get(b.password) != get(b.password_again)) return fail(Text::reg_passwords_differ, b.password_again, true);
  if (get(b.full_name).empty()) return fail(Text::reg_name_empty, b.full_name);
  const std::pair<const char*, Text> required[] = {{b.question1, Text::reg_question1_empty},
                                                   {b.answer1, Text::reg_answer1_empty},
                                                   {b.question2, Text::reg_question2_empty},
                                                   {b.answer2, Text::reg_answer2_empty}};
  for (const auto& [box, message] : required)
    if (get(box).empty()) return fail(message, box);
  if (s.last_submit != 0 && needs_.clock.now_ms() - s.last_submit < kSubmitThrottleMs)
    return fail(Text::submit_too_fast, nullptr);
  return true;
}

void RegistrationWindows::submit(const std::string& window) {
  State& s = state(window);
  ui::WindowModel& w = needs_.windows.get(s.name);
  if (!w.visible() || s.request_pending) return;
  if (!validate(s)) return;
  if (s.name != aw::kZhuce) {
    after_realname(s);
    return;
  }
  const Boxes& b = boxes_of(s.name);
  nlohmann::ordered_json body;
  body["idcard"] = gbk_to_utf8(w.control(kZhuceIdCard)->text);
  body["name"] = gbk_to_utf8(w.control(b.full_name)->text);
  const std::string url = needs_.view.links().realname_api_url;
  s.request_pending = true;
  needs_.realname.check(url, utf8_to_gbk(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
                        [this, &s](std::optional<std::string> reply) {
                          s.request_pending = false;
                          int64_t code = 0;  // as written: a large number must not wrap to 200
                          std::string msg;
                          if (reply) {
                            const auto j = nlohmann::json::parse(*reply, nullptr, false);
                            if (j.is_object()) {
                              if (auto c = j.find("code"); c != j.end()) {
                                if (c->is_number_integer())
                                  code = c->get<int64_t>();
                                else if (c->is_string())
                                  code = c_atoi(c->get<std::string>());
                              }
                              if (auto m = j.find("msg"); m != j.end() && m->is_string())
                                msg = utf8_to_gbk(m->get<std::string>());
                            }
                          }
                          ui::WindowModel& win = needs_.windows.get(s.name);
                          if (code != kRealnameOk) {
                            needs_.view.show_message(msg);
                            win.set_enabled(boxes_of(s.name).submit, true);
                            return;
                          }
                          if (win.visible()) after_realname(s);
                        });
}

void RegistrationWindows::after_realname(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  const Boxes& b = boxes_of(s.name);
  auto get = [&w](const char* c) { return w.control(c)->text; };
  const bool zhuce = s.name == aw::kZhuce;
  std::vector<std::string> remembered{get(b.account),   "", get(b.full_name), get(b.birthday),
                                      get(b.question1), "", get(b.question2), ""};
  if (zhuce) remembered.push_back(get(kZhuceIdCard));
  needs_.user_text.save_user_text(join(remembered, '|'));
  w.set_disabled_picture(b.submit, std::string(ui::pic::kRegSubmitPlain));
  w.set_enabled(b.submit, false);
  s.last_submit = needs_.clock.now_ms();
  send(s);
}

void RegistrationWindows::send(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  const Boxes& b = boxes_of(s.name);
  auto get = [&w](const char* c) { return c ? w.control(c)->text : std::string(); };
  const bool zhuce = s.name == aw::kZhuce;
  const int mode = needs_.login.mode();
  // The kind of request only: the fields are the player's.
  if (diag_log_enabled()) diag_log("account", "request register, mode " + std::to_string(mode));
  if (mode == 0 || mode == 2) {
    RegistrationFields f;
    f.account = get(b.account);
    f.password = get(b.password);
    f.user_name = get(b.full_name);
    f.question1 = get(b.question1);
    f.answer1 = get(b.answer1);
    f.question2 = get(b.question2);
    f.answer2 = get(b.answer2);
    f.birthday = get(b.birthday);
    if (mode == 0) {
      f.id_number = zhuce ? get(kZhuceIdCard) : text(Text::id_number_filler);
      f.email = needs_.settings.email_filler;
      const std::string record = registration_record(f, false);
      needs_.login.send_frame(encode_request_header(kRequestRegister) + encode_6bit(record));
      return;
    }
    if (zhuce) {
      f.memo1 = f.user_name;
      f.memo2 = get(kZhuceIdCard);
    }
    const std::string record = registration_record(f, true);
    std::string buffer(kLibraryBufferBytes, '\0');
    const int r = needs_.box.register_account(std::string_view(record).substr(0, kRegistrationFirstHalf),
                                              std::string_view(record).substr(kRegistrationFirstHalf), buffer);
    if (r > 0) {
      needs_.login.send_frame(until_nul(buffer));
    } else {
      needs_.view.system_message_box(text(Text::register_account_error));
    }
    return;
  }
  if (mode == 1) {
    const std::vector<std::string> parts{
        get(b.account),
        get(b.password),
        get(b.full_name),
        get(b.question1),
        get(b.answer1),
        zhuce ? get(b.full_name) + "@" + get(kZhuceIdCard) : needs_.settings.hook_email_filler,
        "",
        get(b.question2),
        get(b.answer2),
        get(b.birthday)};
    needs_.hook.process_msg_begin(join(parts, '\t'), 1);
  }
}

}  // namespace quorvix
