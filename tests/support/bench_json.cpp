/*
 * Builds JSON text by hand: json_boxes passes both texts of a box through json_string, so that
 * quotes and line breaks in a message cannot break the benchmark's single line.
 */
#include "bench_json.h"

#include <cstdio>

std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    quoted += escaped;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

std::string json_boxes(const QList<ShownBox>& boxes) {
    std::string line = "[";
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        line += (i ? ", " : "") + std::string("{\"title\": ") +
                json_string(boxes[i].title.toStdString()) +
                ", \"text\": " + json_string(boxes[i].text.toStdString()) + "}";
    }
    return line + "]";
}
