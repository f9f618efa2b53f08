{ CRC16.PAS  -  CRC-16 of a block of memory or of a whole file

  The CRC-16 used by ARC and LHA: polynomial A001h (the bit-reversed
  form of 8005h), starting value 0, bits taken low bit first.
  UpdateCrc16 carries a CRC on over Count more bytes, so a file can
  be checked block by block; FileCrc16 does that for a whole file
  and returns -1 when the file cannot be read.  The CRC of the nine
  characters '123456789' is BB3Dh.  No units needed. }

function UpdateCrc16(Crc: Word; var Data; Count: Word): Word;
type
  Bytes = array[1..65535] of Byte;
var
  I: Word;
  Bit: Integer;
begin
  for I := 1 to Count do
  begin
    Crc := Crc xor Bytes(Data)[I];
    for Bit := 1 to 8 do
      if Odd(Crc) then
        Crc := (Crc shr 1) xor $A001
      else
        Crc := Crc shr 1;
  end;
  UpdateCrc16 := Crc;
end;

function FileCrc16(const Name: string): LongInt;
var
  F: file;
  Buf: array[1..4096] of Byte;
  Got: Word;
  Crc: Word;
  OldMode: Byte;
begin
  OldMode := FileMode;
  FileMode := 0;
  Assign(F, Name);
  {$I-} Reset(F, 1); {$I+}
  FileMode := OldMode;
  if IOResult <> 0 then
  begin
    FileCrc16 := -1;
    Exit;
  end;
  Crc := 0;
  repeat
    BlockRead(F, Buf, SizeOf(Buf), Got);
    Crc := UpdateCrc16(Crc, Buf, Got);
  until Got < SizeOf(Buf);
  Close(F);
  FileCrc16 := Crc;
end;
