[playlist]
File1=a.mp3
Title1=ÇçÌì
Length1=215
File2=/x/b.flac
Length2=-1
NumberOfEntries=2
Version=2
