// The run's results as one JSON object: what pelmar.json holds, for the study's result lines too.
#pragma once

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// pelmar.json's object, built from what the stages left: a study's row gives exactly the figures
// a single run of the row writes.
Json run_json();
