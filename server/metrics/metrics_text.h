#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace fav::server {

// One label of a sample: name and value (escaped when written).
using MetricLabel = std::pair<std::string_view, std::string_view>;

// Prometheus' text exposition format (version 0.0.4): a family's HELP and
// TYPE lines, then its samples. Names are ours and plain; label values may
// hold anything and are escaped.
class MetricsText final {
public:
    // "counter", "gauge" or "histogram".
    void Family(std::string_view name, std::string_view type, std::string_view help);
    void Sample(std::string_view name, std::initializer_list<MetricLabel> labels,
                std::uint64_t value);
    void Sample(std::string_view name, std::initializer_list<MetricLabel> labels, double value);
    void Sample(std::string_view name, std::uint64_t value) { Sample(name, {}, value); }

    const std::string& text() const { return text_; }
    std::string Take() { return std::move(text_); }

private:
    void Head(std::string_view name, std::initializer_list<MetricLabel> labels);

    std::string text_;
};

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format writes it: backslash, double quote and line
// feed escaped.
std::string EscapeLabelValue(std::string_view value);
// A number as the format writes it: "+Inf", "-Inf", "NaN", or the shortest
// text that reads back as the same double.
std::string MetricNumber(double value);

}  // namespace fav::server
