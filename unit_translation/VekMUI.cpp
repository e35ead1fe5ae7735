// libVekMUI.so: the translated display names and descriptions of the family's shortcuts, menu
// entries and services. It holds no code and exports nothing, and it does not record itself under
// Software\Vek\Dlls: its strings are the file VekMUI.strings beside it, named by indirect strings
// "@<folder>\VekMUI.dll,-<id>" (platform/shell resolves them).
