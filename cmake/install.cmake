# Installation: both programs, the desktop entry, the icon and the MIME type of data files.
