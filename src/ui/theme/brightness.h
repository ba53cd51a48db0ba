#pragma once

enum class Brightness { light, dark };
