// Replaced by the platform routines of the toolkit as they land.
