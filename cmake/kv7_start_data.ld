/* Writable data that holds addresses (command, function and option tables
   that the program changes at run time) gathered ahead of the rest of .data.
   The start relocates every pointer in them, and each page it writes costs a
   fault: packed together they take fewer pages than spread over .data
   among buffers the start never touches. Added to the linker's own layout. */
SECTIONS
{
  .data.rel : { *(.data.rel.local .data.rel.local.*) *(.data.rel) }
}
INSERT BEFORE .data;
