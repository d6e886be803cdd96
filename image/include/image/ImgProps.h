#pragma once
// Typed property map that travels with an image: value = type letter + payload
// ("L" int32, "D" double, "T"/"F" bool, "S" text).
#include <cstdint>
#include <map>
#include <string>

using ImgProps = std::map<std::string, std::string>;

bool ImgProps_SetInt(ImgProps& map, const char* key, int32_t value);
bool ImgProps_SetDouble(ImgProps& map, const char* key, double value);
bool ImgProps_SetBool(ImgProps& map, const char* key, bool value);
bool ImgProps_GetInt(const ImgProps& map, int32_t& out, const char* key);
bool ImgProps_GetDouble(const ImgProps& map, double& out, const char* key);
bool ImgProps_GetBool(const ImgProps& map, bool& out, const char* key);
bool ImgProps_GetString(const ImgProps& map, std::string& out, const char* key);
// " key=value" for every entry in key order.
std::string ImgProps_ToString(const ImgProps& map);
