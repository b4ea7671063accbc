-- The suite's tables that the library reads, as the database server holds them.
-- Written from the same description as sqlite.sql and local_tables.txt: keep the three alike.
-- the company record
CREATE TABLE cadusu (
  empre VARCHAR(3) NOT NULL,
  razao VARCHAR(50),
  cgc VARCHAR(14),
  inscr VARCHAR(20),
  inscrmunic VARCHAR(20),
  uf VARCHAR(2),
  refbar NUMERIC(1,0),
  arred NUMERIC(1,0),
  mora NUMERIC(5,2),
  descoicms NUMERIC(5,2),
  utilieanp BOOLEAN,
  optab1 BOOLEAN,
  optab2 BOOLEAN,
  optab3 BOOLEAN,
  optab4 BOOLEAN,
  optab5 BOOLEAN,
  optab6 BOOLEAN,
  optab7 BOOLEAN,
  optab8 BOOLEAN,
  optab9 BOOLEAN,
  optab10 BOOLEAN,
  optab11 BOOLEAN,
  optab12 BOOLEAN,
  optab13 BOOLEAN,
  optab14 BOOLEAN,
  optab15 BOOLEAN,
  encr0 VARCHAR(1),
  encr1 VARCHAR(1),
  encr2 VARCHAR(1),
  encr3 VARCHAR(1),
  encr4 VARCHAR(1),
  encr5 VARCHAR(1),
  encr6 VARCHAR(1),
  encr7 VARCHAR(1),
  encr8 VARCHAR(1),
  encr9 VARCHAR(1),
  PRIMARY KEY (empre)
);
-- products, one record per reference, variation and type
CREATE TABLE cadpro (
  refer VARCHAR(14) NOT NULL,
  vr VARCHAR(2) NOT NULL DEFAULT '',
  tp VARCHAR(1) NOT NULL DEFAULT '',
  descr VARCHAR(40),
  barra VARCHAR(14),
  refab VARCHAR(20),
  unid VARCHAR(6),
  tribu VARCHAR(3),
  aliqu NUMERIC(5,2),
  prent NUMERIC(11,2),
  prentmoeda VARCHAR(3),
  estoque NUMERIC(9,3),
  marca VARCHAR(3),
  linha VARCHAR(3),
  grupo VARCHAR(3),
  class VARCHAR(3),
  colec VARCHAR(3),
  carte VARCHAR(3),
  forne VARCHAR(5),
  prote NUMERIC(1,0),
  decim NUMERIC(1,0),
  dtcad DATE,
  alterado TIMESTAMP,
  ativo BOOLEAN,
  hash VARCHAR(64),
  obs TEXT,
  ptab1 NUMERIC(11,2),
  ptab2 NUMERIC(11,2),
  ptab3 NUMERIC(11,2),
  ptab4 NUMERIC(11,2),
  ptab5 NUMERIC(11,2),
  ptab6 NUMERIC(11,2),
  ptab7 NUMERIC(11,2),
  ptab8 NUMERIC(11,2),
  ptab9 NUMERIC(11,2),
  ptab10 NUMERIC(11,2),
  ptab11 NUMERIC(11,2),
  ptab12 NUMERIC(11,2),
  ptab13 NUMERIC(11,2),
  ptab14 NUMERIC(11,2),
  ptab15 NUMERIC(11,2),
  PRIMARY KEY (refer, vr, tp)
);
-- further codes of a product
CREATE TABLE cadprobarra (
  barra VARCHAR(14),
  refer VARCHAR(14),
  vr VARCHAR(2),
  tp VARCHAR(1)
);
-- raw materials
CREATE TABLE cadmat (
  mater VARCHAR(14) NOT NULL,
  vr VARCHAR(2) NOT NULL DEFAULT '',
  tp VARCHAR(1) NOT NULL DEFAULT '',
  descr VARCHAR(40),
  PRIMARY KEY (mater, vr, tp)
);
-- fiscal operations
CREATE TABLE cadcfo (
  codcf VARCHAR(4) NOT NULL,
  codcfterce VARCHAR(4),
  PRIMARY KEY (codcf)
);
-- sales documents
CREATE TABLE movto (
  empre VARCHAR(3),
  orige VARCHAR(3),
  docum NUMERIC(10,0),
  dtemi DATE,
  cfo VARCHAR(4),
  numerserie VARCHAR(30),
  cupom NUMERIC(10,0)
);
-- items of the sales documents
CREATE TABLE movite (
  empre VARCHAR(3),
  orige VARCHAR(3),
  docum NUMERIC(10,0),
  dtemi DATE,
  refer VARCHAR(14),
  vr VARCHAR(2),
  tp VARCHAR(1),
  cfo VARCHAR(4),
  qtde NUMERIC(9,3),
  preco NUMERIC(11,2),
  qtdcom_e NUMERIC(9,3),
  qtdcom_d NUMERIC(9,3),
  qtdace_e NUMERIC(9,3),
  qtdace_d NUMERIC(9,3),
  qtdven_s NUMERIC(9,3),
  qtdven_d NUMERIC(9,3),
  qtdsig_s NUMERIC(9,3),
  qtdsig_d NUMERIC(9,3),
  __dtinclu TIMESTAMP,
  hash VARCHAR(64)
);
-- cost centres and their passwords (kept scrambled)
CREATE TABLE centro_custo (
  centr VARCHAR(3) NOT NULL,
  senha VARCHAR(20),
  senha1 VARCHAR(20),
  PRIMARY KEY (centr)
);
-- operations restricted per cost centre
CREATE TABLE cadcenrestr (
  centr VARCHAR(3),
  restr VARCHAR(10),
  bloqu BOOLEAN,
  depensenha VARCHAR(1)
);
-- rows inserted and deleted per guarded table
CREATE TABLE pafecfcontrole (
  tabel VARCHAR(20) NOT NULL,
  qtdinser NUMERIC(10,0),
  qtdexclu NUMERIC(10,0),
  PRIMARY KEY (tabel)
);
-- the rates the products may carry, guarded like the products
CREATE TABLE cadproaliquota (
  aliqu NUMERIC(5,2),
  descr VARCHAR(20),
  hash VARCHAR(64)
);
-- sales estimates (DAV) with their items, fiscal printers, and each day's first print
CREATE TABLE tmpmovtoorcecf (
  orige VARCHAR(3),
  empre VARCHAR(3),
  docum NUMERIC(10,0),
  sequed NUMERIC(13,0),
  dtemi DATE,
  cupomecf NUMERIC(9,0),
  ccf NUMERIC(9,0),
  cnpj VARCHAR(18),
  razao VARCHAR(40),
  caixa VARCHAR(3),
  dinhe NUMERIC(11,2),
  chequ NUMERIC(11,2),
  carta NUMERIC(11,2),
  credi NUMERIC(11,2),
  prevenda NUMERIC(1,0),
  hash VARCHAR(64)
);
CREATE TABLE tmpmoviteorcecf (
  orige VARCHAR(3),
  empre VARCHAR(3),
  docum NUMERIC(10,0),
  dtemi DATE,
  item NUMERIC(3,0),
  refer VARCHAR(14),
  vr VARCHAR(2),
  tp VARCHAR(1),
  aliqu NUMERIC(5,2),
  descr VARCHAR(100),
  qtdven_s NUMERIC(9,3),
  qtdven_d NUMERIC(9,3),
  unid VARCHAR(3),
  preco NUMERIC(11,2),
  desco NUMERIC(11,2),
  cance BOOLEAN,
  hash VARCHAR(64)
);
CREATE TABLE cadecf (
  empre VARCHAR(3),
  numerserie VARCHAR(20),
  marcaecf NUMERIC(3,0),
  modelecf VARCHAR(20)
);
CREATE TABLE pafecfprimeiraimpressaodia (
  empre VARCHAR(3),
  dtimpre TIMESTAMP,
  serieecf VARCHAR(20)
);
