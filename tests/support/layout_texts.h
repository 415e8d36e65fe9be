// The texts of the start-up screen as a person reads them, for the tests that check the layout.
#pragma once

namespace layout {

inline constexpr char Title[] = "Процесс работы с простыми числами";  // row 2 from column 25

// Rows 18 to 23 from column 2.
inline constexpr const char* HelpLines[] = {
    "F1 - Старт/Стоп потока поиска      F2 - Старт/Стоп потока вывода",
    "F3 - Старт/Стоп движения строки    F4 - Старт/Стоп часов",
    "F5 - Старт/Стоп движения символа",
    "0/1 - +/- время потока поиска      2/3 - +/- время потока вывода",
    "4/5 - +/- скорости бегущей строки, 7/6 - +/- скорости движения символа",
    "Esc - выход",
};

}  // namespace layout
