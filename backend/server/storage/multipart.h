#pragma once
// multipart/form-data as the official clients send an upload: form fields and one file part.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kb::storage {

struct FormPart {
    std::string name; // the field name; the file part's is empty
    std::optional<std::string> filename;
    std::string contentType; // empty when the part names none
    std::string body;
};

// The boundary parameter of a multipart content type, or nothing.
std::optional<std::string> multipartBoundary(std::string_view contentType);
// Nothing when the body is not well-formed.
std::optional<std::vector<FormPart>> parseMultipart(std::string_view body, std::string_view boundary);

} // namespace kb::storage
