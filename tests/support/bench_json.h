#pragma once

#include <QList>

#include <string>

#include "modal_watcher.h"

// The benchmarks print their figures as one JSON line; these write its texts.

// `text` as a JSON string, quotes included.
std::string json_string(const std::string& text);

// The message boxes seen, as a JSON array of {"title", "text"} objects.
std::string json_boxes(const QList<ShownBox>& boxes);
