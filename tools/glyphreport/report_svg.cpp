// The charts: axes with a few round ticks, bars or a line, and labels that
// are thinned out so that they never overlap.
#include "report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
const double WIDTH = 900, HEIGHT = 190;
const double LEFT = 48, RIGHT = 10, TOP = 10, BOTTOM = 34;

std::string Num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) {
        s.resize(s.size() - 2);
    }
    return s;
}

// 1, 2 or 5 times a power of ten, at least value / 4: four ticks or so.
double TickStep(double top) {
    if (top <= 0) {
        return 1;
    }
    double raw = top / 4;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            return std::max(m * power, 1.0);
        }
    }
    return 10 * power;
}

std::string Open() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Num(WIDTH) + " " + Num(HEIGHT) +
           "\" width=\"100%\" role=\"img\" font-family=\"sans-serif\" font-size=\"12\">";
}

// Horizontal grid lines and their values from `low` to `high`.
std::string Axis(double low, double high, double step, const std::string& unit) {
    std::string s;
    double plot = HEIGHT - TOP - BOTTOM;
    for (double v = low; v <= high + 1e-9; v += step) {
        double y = TOP + plot - (v - low) / (high - low) * plot;
        s += "<line x1=\"" + Num(LEFT) + "\" x2=\"" + Num(WIDTH - RIGHT) + "\" y1=\"" + Num(y) + "\" y2=\"" + Num(y) +
             "\" stroke=\"#ddd\"/>";
        s += "<text x=\"" + Num(LEFT - 6) + "\" y=\"" + Num(y + 4) + "\" text-anchor=\"end\" fill=\"#555\">" + Num(v) +
             unit + "</text>";
    }
    return s;
}

// How wide a label draws at 12 px: about 7 units a Latin character, 12 a
// wide (CJK) one; generous, so that thinning never lets two touch.
double LabelWidth(const std::string& text) {
    double width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            width += 7.2;
        } else if ((c & 0xC0) != 0x80) {
            width += c >= 0xE3 ? 12.5 : 8.0;  // a lead byte: one character
        }
    }
    return width;
}

// Labels under the axis, every k-th so that the widest has room with a gap;
// the first and last kept inside the chart.
std::string Labels(const std::vector<Column>& columns, double slot) {
    double widest = 0;
    for (const Column& c : columns) {
        widest = std::max(widest, LabelWidth(c.label));
    }
    size_t every = std::max<size_t>(1, static_cast<size_t>(std::ceil((widest + 12) / slot)));
    std::string s;
    double drawnTo = -1e9;  // the right edge of the last label drawn
    for (size_t i = 0; i < columns.size(); i += every) {
        if (columns[i].label.empty()) {
            continue;
        }
        double x = LEFT + slot * (static_cast<double>(i) + 0.5);
        // Kept right of the axis' own values and inside the chart; a label
        // moved so onto the one before it is left out.
        double half = LabelWidth(columns[i].label) / 2;
        x = std::min(std::max(x, LEFT + half - 6), WIDTH - half);
        if (x - half < drawnTo + 6) {
            continue;
        }
        drawnTo = x + half;
        s += "<text x=\"" + Num(x) + "\" y=\"" + Num(HEIGHT - BOTTOM + 18) +
             "\" text-anchor=\"middle\" fill=\"#333\">" + HtmlText(columns[i].label) + "</text>";
    }
    return s;
}
}  // namespace

std::string SvgColumns(const std::vector<Column>& columns, const std::string& colour) {
    double largest = 0;
    for (const Column& c : columns) {
        largest = std::max(largest, c.value);
    }
    double step = TickStep(largest);
    double top = std::max(step, std::ceil(largest / step) * step);
    double plot = HEIGHT - TOP - BOTTOM;
    double slot = (WIDTH - LEFT - RIGHT) / static_cast<double>(std::max<size_t>(columns.size(), 1));
    std::string s = Open() + Axis(0, top, step, "");
    for (size_t i = 0; i < columns.size(); ++i) {
        double h = columns[i].value / top * plot;
        double gap = slot > 6 ? slot * 0.15 : 0;
        s += "<rect x=\"" + Num(LEFT + slot * static_cast<double>(i) + gap / 2) + "\" y=\"" + Num(TOP + plot - h) +
             "\" width=\"" + Num(std::max(slot - gap, 0.5)) + "\" height=\"" + Num(h) + "\" fill=\"" + colour +
             "\"><title>" + HtmlText(columns[i].tooltip) + "</title></rect>";
    }
    s += "<line x1=\"" + Num(LEFT) + "\" x2=\"" + Num(WIDTH - RIGHT) + "\" y1=\"" + Num(TOP + plot) + "\" y2=\"" +
         Num(TOP + plot) + "\" stroke=\"#333\"/>";
    return s + Labels(columns, slot) + "</svg>";
}

std::string SvgPercentLine(const std::vector<Column>& points, const std::string& colour) {
    double lowest = 100;
    for (const Column& p : points) {
        if (!std::isnan(p.value)) {
            lowest = std::min(lowest, p.value);
        }
    }
    // From a round value below the lowest yield, so that small changes near
    // the top show.
    double low = std::min(90.0, std::floor(lowest / 10) * 10);
    double step = 100 - low > 50 ? 20 : 10;
    low = 100 - std::ceil((100 - low) / step) * step;
    double plot = HEIGHT - TOP - BOTTOM;
    double slot = (WIDTH - LEFT - RIGHT) / static_cast<double>(std::max<size_t>(points.size(), 1));
    std::string s = Open() + Axis(low, 100, step, "%");
    std::string path;
    std::string dots;
    bool drawing = false;
    for (size_t i = 0; i < points.size(); ++i) {
        if (std::isnan(points[i].value)) {
            drawing = false;
            continue;
        }
        double x = LEFT + slot * (static_cast<double>(i) + 0.5);
        double y = TOP + plot - (points[i].value - low) / (100 - low) * plot;
        path += (drawing ? " L" : " M") + Num(x) + " " + Num(y);
        drawing = true;
        dots += "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" + (points.size() > 60 ? "1.5" : "3") +
                "\" fill=\"" + colour + "\"><title>" + HtmlText(points[i].tooltip) + "</title></circle>";
    }
    if (!path.empty()) {
        s += "<path d=\"" + path.substr(1) + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"/>";
    }
    return s + dots + Labels(points, slot) + "</svg>";
}

std::string SvgBar(double value, double largest, const std::string& colour) {
    double w = largest > 0 ? value / largest * 300 : 0;
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"14\" viewBox=\"0 0 300 14\"><rect x=\"0\" "
           "y=\"1\" width=\"" +
           Num(std::max(w, value > 0 ? 1.0 : 0.0)) + "\" height=\"12\" fill=\"" + colour + "\"/></svg>";
}

std::string HtmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool whole = length > 0 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
        }
        if (!whole) {
            out += '?';
            ++i;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (c < 0x20 && c != '\t') {
                    out += ' ';
                } else {
                    out.append(text, i, length);
                }
        }
        i += length;
    }
    return out;
}
