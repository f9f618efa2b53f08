{ WORDS.PAS  -  Split a string into its words

  SplitWords fills Words with the words of S and returns how many
  there are (at most MaxWords).  A word is a run of characters that
  are not in Delims, so any set of separators will do:
    SplitWords('copy a:*.pas, c:\src', [' ', ','], W) = 3
  Replaces WORDCNT.PAS, which scanned S once per word.
  No units needed. }

const
  MaxWords = 32;

type
  CharSet   = set of Char;
  WordArray = array[1..MaxWords] of string[79];

function SplitWords(const S: string; Delims: CharSet;
                    var Words: WordArray): Integer;
var
  I, Count: Integer;
  InWord: Boolean;
begin
  Count := 0;
  InWord := False;
  for I := 1 to Length(S) do
    if S[I] in Delims then
      InWord := False
    else
    begin
      if not InWord then
      begin
        if Count = MaxWords then
          Break;
        Inc(Count);
        Words[Count] := '';
        InWord := True;
      end;
      Words[Count] := Words[Count] + S[I];
    end;
  SplitWords := Count;
end;
