#pragma once
// The version the control reports to the page: its Version property and "load_complete".
inline constexpr char kControlVersion[] = "1,2,56,31650";
