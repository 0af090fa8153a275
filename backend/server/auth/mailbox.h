#pragma once
// Mail is never sent: each message is a file (0600) in the mailbox folder (0700) of the
// data folder, listed newest first at GET /mail for the service key.
#include "settings.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kb::auth {

struct Mail {
    std::string to, subject, text, html, kind; // kind: "signup", "recovery"
    std::vector<std::string> links;
};

std::string mailboxDir(const Settings &settings);
// Throws std::runtime_error when the message cannot be kept.
void storeMail(const Settings &settings, const Mail &mail);
// Newest first; only messages to `to` when it is given (compared without case).
nlohmann::json listMail(const Settings &settings, const std::string &to = {});

} // namespace kb::auth
