# The program's identity, each value defined here once. project() takes the
# version from here; the program's compiled-in identity (identity.cpp.in), the
# desktop entry, the AppStream metadata and the Debian package are made from
# these values (cmake/install.cmake).
set(TORVEK_PRODUCT_NAME "Torvek Desktop")
set(TORVEK_VERSION 0.2.0)
# The day TORVEK_VERSION was released (the AppStream release entry).
set(TORVEK_RELEASE_DATE 2026-12-17)
set(TORVEK_IDENTIFIER dev.torvekpanel.desktop)
set(TORVEK_PACKAGE_NAME torvek-desktop)
set(TORVEK_DESCRIPTION "Torvek multi-server fleet desktop client")
set(TORVEK_AUTHORS Torvek)
# What the program is for, in one paragraph wrapped for a Debian control
# file: the package's extended description and the AppStream description.
set(TORVEK_LONG_DESCRIPTION
"A desktop client for a fleet of servers that run the Torvek server panel:
register each server once, see the whole fleet's state at a glance, open one
server and work through its pages, allow one IP address on many servers at
once, and download backups with progress. Each server's desktop token is kept
in the system keyring.")
