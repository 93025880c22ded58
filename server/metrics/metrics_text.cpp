/*
 * Builds the text of one scrape in a single string. Family writes a family's HELP and TYPE lines.
 * Each Sample then writes a name, an optional brace-enclosed label list and a value on a line of
 * its own. Label values pass through EscapeLabelValue and doubles through MetricNumber, and Take
 * moves the finished string out.
 */
#include "server/metrics/metrics_text.h"

#include <charconv>
#include <cmath>

namespace fav::server {

std::string EscapeLabelValue(std::string_view value) {
    std::string out;
    // This is a lower bound, since escapes only make the output longer.
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string MetricNumber(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    // Without a format argument, to_chars writes the shortest form that reads back exactly, so 1.0
    // becomes "1" and 0.0025 stays "0.0025". If the conversion fails, the sample still gets a
    // value the format accepts.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

void MetricsText::Family(std::string_view name, std::string_view type, std::string_view help) {
    text_.append("# HELP ").append(name).append(" ");
    // HELP text escapes backslash and line feed only.
    for (const char c : help) {
        if (c == '\\')
            text_ += "\\\\";
        else if (c == '\n')
            text_ += "\\n";
        else
            text_ += c;
    }
    text_.append("\n# TYPE ").append(name).append(" ").append(type).append("\n");
}

void MetricsText::Head(std::string_view name, std::initializer_list<MetricLabel> labels) {
    text_.append(name);
    if (labels.size() > 0) {
        text_ += '{';
        bool first = true;
        for (const auto& [label, value] : labels) {
            if (!first)
                text_ += ',';
            first = false;
            // Labels are joined by commas with none after the last, as in
            // script="login_check",answer="OK".
            text_.append(label).append("=\"").append(EscapeLabelValue(value)).append("\"");
        }
        text_ += '}';
    }
    text_ += ' ';
}

void MetricsText::Sample(std::string_view name, std::initializer_list<MetricLabel> labels,
                         std::uint64_t value) {
    Head(name, labels);
    text_.append(std::to_string(value)).append("\n");
}

void MetricsText::Sample(std::string_view name, std::initializer_list<MetricLabel> labels,
                         double value) {
    Head(name, labels);
    text_.append(MetricNumber(value)).append("\n");
}

}  // namespace fav::server
