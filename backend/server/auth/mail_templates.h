#pragma once
// The auth mails from the project's own template files, as the hosted auth service takes them
// from config.toml ([auth.email.template.<kind>]: subject and content_path), so that the local
// mails and the hosted ones never drift apart.
#include "settings.h"

#include <map>
#include <string>

namespace kb::auth {

struct RenderedMail {
    std::string subject, html, text;
};

// kind: "confirmation", "recovery" or "email_change". `values` fill the template's
// {{ .Name }} fields (ConfirmationURL, Email, NewEmail, SiteURL), escaped for HTML; the text form
// is the HTML's paragraphs, each link as its address. Throws std::runtime_error when the
// project has no such template.
RenderedMail renderMail(const Settings &settings, const std::string &kind,
                        const std::map<std::string, std::string> &values);

} // namespace kb::auth
